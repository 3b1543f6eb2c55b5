// tesk_texttool: checks a text table (strings.tsv) when the programs are built, and moves its
// translations to and from Qt Linguist's .ts form for translators (Qt's lconvert goes on from
// there to .po and .xlf).
//
//   tesk_texttool check TABLE [--fallback TABLE]... [--header FILE]... [--stamp FILE]
//   tesk_texttool export TABLE OUT.ts [--context NAME]
//   tesk_texttool import TABLE IN.ts [--output FILE]
//
// A table holds lines "NUMBER<TAB>ENGLISH<TAB>JAPANESE" (escapes \n, \t and \\), comment lines
// starting with '#' and blank lines. check fails (exit 1, one line per fault, each naming the
// file and line) when a line is malformed, a number repeats, a text is empty in either
// language, the %N placeholders of the two languages differ, or a number the code names is in
// none of the tables: a header names a number with "kText<Name> = <number>"; a pair
// kText<Stem>First and kText<Stem>Last names every number from the first to the last.
// export writes every entry as a message whose id is its number, the English as source, the
// Japanese as translation and the comment lines above it as the translator's comment. import
// takes the translations of such a file back into the table: every other byte of the table
// stays as it is, so an export imported unchanged gives the table back exactly.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "tesk/frame/textescape.h"

namespace {

// One line of a table as read, with its entry when it is one.
struct Line {
    QByteArray raw; // without the line break
    int number = 0; // 1-based
    bool entry = false;
    unsigned id = 0;
    QString english, japanese;
};

struct Table {
    QString path;
    QList<Line> lines;
    bool finalBreak = true; // the last line ends with a line break
};

int g_faults = 0;

void Fault(const QString& where, const QString& what) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(where), qPrintable(what));
    ++g_faults;
}

QString Where(const Table& table, const Line& line) {
    return QStringLiteral("%1:%2").arg(table.path).arg(line.number);
}

// A table's text, when its escapes are good and its bytes UTF-8.
std::optional<QString> Unescape(QByteArrayView raw) {
    const std::optional<QByteArray> bytes = UnescapeTableText(raw);
    if (!bytes)
        return std::nullopt;
    const QString text = QString::fromUtf8(*bytes);
    if (text.toUtf8() != *bytes)
        return std::nullopt;
    return text;
}

QByteArray Escape(const QString& text) {
    return EscapeTableText(text.toUtf8());
}

// Reads a table; every malformed line is a fault. Nothing when the file cannot be read.
std::optional<Table> ReadTable(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Fault(path, QStringLiteral("cannot read: %1").arg(file.errorString()));
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    Table table;
    table.path = path;
    table.finalBreak = data.isEmpty() || data.endsWith('\n');
    QList<QByteArray> raws = data.split('\n');
    if (data.endsWith('\n') || data.isEmpty())
        raws.removeLast();
    QSet<unsigned> seen;
    int number = 0;
    for (const QByteArray& raw : raws) {
        Line line;
        line.raw = raw;
        line.number = ++number;
        const QByteArray text = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (!text.isEmpty() && !text.startsWith('#')) {
            const QList<QByteArray> fields = text.split('\t');
            bool ok = fields.size() == 3;
            if (ok)
                line.id = fields[0].toUInt(&ok);
            if (!ok || fields[0].isEmpty()) {
                Fault(Where(table, line),
                      QStringLiteral("expected NUMBER<TAB>ENGLISH<TAB>JAPANESE"));
            } else {
                const std::optional<QString> english = Unescape(fields[1]);
                const std::optional<QString> japanese = Unescape(fields[2]);
                if (!english || !japanese) {
                    Fault(
                        Where(table, line),
                        QStringLiteral("text %1: not UTF-8, or an escape other than \\n, \\t, \\\\")
                            .arg(line.id));
                } else {
                    line.entry = true;
                    line.english = *english;
                    line.japanese = *japanese;
                    if (seen.contains(line.id))
                        Fault(Where(table, line), QStringLiteral("text %1 repeats").arg(line.id));
                    seen.insert(line.id);
                }
            }
        }
        table.lines.append(line);
    }
    return table;
}

// The numbers of the %N placeholders of a text.
QSet<int> Placeholders(const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral("%(\\d{1,2})"));
    QSet<int> numbers;
    for (const QRegularExpressionMatch& m : placeholder.globalMatch(text))
        numbers.insert(m.captured(1).toInt());
    return numbers;
}

QString List(const QSet<int>& numbers) {
    QList<int> sorted = numbers.values();
    std::sort(sorted.begin(), sorted.end());
    QStringList out;
    for (int n : sorted)
        out << QStringLiteral("%%1").arg(n);
    return out.isEmpty() ? QStringLiteral("none") : out.join(QLatin1Char(' '));
}

void CheckEntries(const Table& table) {
    for (const Line& line : table.lines) {
        if (!line.entry)
            continue;
        if (line.english.isEmpty())
            Fault(Where(table, line), QStringLiteral("text %1 has no English").arg(line.id));
        if (line.japanese.isEmpty())
            Fault(Where(table, line), QStringLiteral("text %1 has no Japanese").arg(line.id));
        const QSet<int> english = Placeholders(line.english);
        const QSet<int> japanese = Placeholders(line.japanese);
        if (english != japanese)
            Fault(Where(table, line),
                  QStringLiteral("text %1: placeholders %2 in English but %3 in Japanese")
                      .arg(line.id)
                      .arg(List(english), List(japanese)));
    }
}

// The numbers a header names, each with the name and line that name it.
struct Named {
    unsigned id;
    QString where, name;
};

QList<Named> NamedNumbers(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Fault(path, QStringLiteral("cannot read: %1").arg(file.errorString()));
        return {};
    }
    static const QRegularExpression enumerator(QStringLiteral("\\b(kText\\w+)\\s*=\\s*(\\d+)\\b"));
    QList<Named> out;
    QMap<QString, Named> firsts, lasts;
    int number = 0;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        ++number;
        const QString text = QString::fromUtf8(raw);
        const qsizetype comment = text.indexOf(QLatin1String("//"));
        const QString code = comment < 0 ? text : text.left(comment);
        for (const QRegularExpressionMatch& m : enumerator.globalMatch(code)) {
            const Named named{m.captured(2).toUInt(), QStringLiteral("%1:%2").arg(path).arg(number),
                              m.captured(1)};
            out.append(named);
            if (named.name.endsWith(QLatin1String("First")))
                firsts.insert(named.name.chopped(5), named);
            else if (named.name.endsWith(QLatin1String("Last")))
                lasts.insert(named.name.chopped(4), named);
        }
    }
    for (auto last = lasts.cbegin(); last != lasts.cend(); ++last) {
        const auto first = firsts.constFind(last.key());
        if (first == firsts.cend()) {
            Fault(last->where, QStringLiteral("%1 without %2First").arg(last->name, last.key()));
            continue;
        }
        for (unsigned id = first->id + 1; id < last->id; ++id)
            out.append({id, last->where, QStringLiteral("%1 to %2").arg(first->name, last->name)});
    }
    return out;
}

int Check(const QStringList& args) {
    QStringList fallbacks, headers;
    QString stamp;
    QString path;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if ((a == QLatin1String("--fallback") || a == QLatin1String("--header") ||
             a == QLatin1String("--stamp")) &&
            i + 1 < args.size()) {
            if (a == QLatin1String("--fallback"))
                fallbacks << args[++i];
            else if (a == QLatin1String("--header"))
                headers << args[++i];
            else
                stamp = args[++i];
        } else if (path.isEmpty()) {
            path = a;
        } else {
            Fault(QStringLiteral("tesk_texttool"), QStringLiteral("unexpected argument %1").arg(a));
        }
    }
    if (path.isEmpty()) {
        Fault(QStringLiteral("tesk_texttool"), QStringLiteral("check: no table given"));
        return 2;
    }
    const std::optional<Table> table = ReadTable(path);
    if (table)
        CheckEntries(*table);
    QSet<unsigned> known;
    if (table)
        for (const Line& line : table->lines)
            if (line.entry)
                known.insert(line.id);
    for (const QString& fallback : fallbacks)
        if (const std::optional<Table> other = ReadTable(fallback))
            for (const Line& line : other->lines)
                if (line.entry)
                    known.insert(line.id);
    for (const QString& header : headers)
        for (const Named& named : NamedNumbers(header))
            if (!known.contains(named.id))
                Fault(named.where, QStringLiteral("text %1 (%2) is in no table: %3")
                                       .arg(named.id)
                                       .arg(named.name, QStringList(QStringList{path} + fallbacks)
                                                            .join(QStringLiteral(", "))));
    if (g_faults)
        return 1;
    if (!stamp.isEmpty()) {
        QFile out(stamp);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            Fault(stamp, out.errorString());
            return 1;
        }
        out.write("checked\n");
    }
    return 0;
}

int Export(const QStringList& args) {
    if (args.size() != 2 && !(args.size() == 4 && args[2] == QLatin1String("--context"))) {
        Fault(QStringLiteral("tesk_texttool"),
              QStringLiteral("export TABLE OUT.ts [--context NAME]"));
        return 2;
    }
    const std::optional<Table> table = ReadTable(args[0]);
    if (!table || g_faults)
        return 1;
    const QString context = args.size() == 4 ? args[3] : QFileInfo(args[0]).dir().dirName();
    QSaveFile out(args[1]);
    if (!out.open(QIODevice::WriteOnly)) {
        Fault(args[1], out.errorString());
        return 1;
    }
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE TS>"));
    xml.writeStartElement(QStringLiteral("TS"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.1"));
    xml.writeAttribute(QStringLiteral("language"), QStringLiteral("ja_JP"));
    xml.writeAttribute(QStringLiteral("sourcelanguage"), QStringLiteral("en_US"));
    xml.writeStartElement(QStringLiteral("context"));
    xml.writeTextElement(QStringLiteral("name"), context);
    QStringList comments;
    for (const Line& line : table->lines) {
        if (!line.entry) {
            if (line.raw.startsWith('#'))
                comments << QString::fromUtf8(line.raw.mid(1).trimmed());
            continue;
        }
        xml.writeStartElement(QStringLiteral("message"));
        xml.writeAttribute(QStringLiteral("id"), QString::number(line.id));
        if (!comments.isEmpty())
            xml.writeTextElement(QStringLiteral("extracomment"), comments.join(QLatin1Char('\n')));
        comments.clear();
        xml.writeTextElement(QStringLiteral("source"), line.english);
        xml.writeStartElement(QStringLiteral("translation"));
        if (line.japanese.isEmpty())
            xml.writeAttribute(QStringLiteral("type"), QStringLiteral("unfinished"));
        xml.writeCharacters(line.japanese);
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out.commit() ? 0 : 1;
}

int Import(const QStringList& args) {
    QString output;
    QStringList rest;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--output") && i + 1 < args.size())
            output = args[++i];
        else
            rest << args[i];
    }
    if (rest.size() != 2) {
        Fault(QStringLiteral("tesk_texttool"),
              QStringLiteral("import TABLE IN.ts [--output FILE]"));
        return 2;
    }
    std::optional<Table> table = ReadTable(rest[0]);
    if (!table || g_faults)
        return 1;
    if (output.isEmpty())
        output = rest[0];

    QFile in(rest[1]);
    if (!in.open(QIODevice::ReadOnly)) {
        Fault(rest[1], in.errorString());
        return 1;
    }
    struct Message {
        QString source, translation;
        bool finished = true;
        qint64 line = 0;
    };
    QMap<unsigned, Message> messages;
    QXmlStreamReader xml(&in);
    unsigned id = 0;
    bool hasId = false;
    Message current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("message")) {
            current = Message();
            current.line = xml.lineNumber();
            id = xml.attributes().value(QLatin1String("id")).toUInt(&hasId);
        } else if (xml.isStartElement() && xml.name() == QLatin1String("source")) {
            current.source = xml.readElementText();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("translation")) {
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            current.finished = type != QLatin1String("unfinished") &&
                               type != QLatin1String("obsolete") &&
                               type != QLatin1String("vanished");
            current.translation = xml.readElementText();
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            const QString where = QStringLiteral("%1:%2").arg(rest[1]).arg(current.line);
            if (!hasId)
                Fault(where, QStringLiteral("a message without a number (id)"));
            else if (messages.contains(id))
                Fault(where, QStringLiteral("text %1 repeats").arg(id));
            else
                messages.insert(id, current);
        }
    }
    if (xml.hasError())
        Fault(QStringLiteral("%1:%2").arg(rest[1]).arg(xml.lineNumber()), xml.errorString());
    if (g_faults)
        return 1;

    QSet<unsigned> used;
    QByteArray data;
    for (Line& line : table->lines) {
        if (line.entry) {
            const auto m = messages.constFind(line.id);
            if (m != messages.cend()) {
                used.insert(line.id);
                if (m->source != line.english)
                    Fault(Where(*table, line),
                          QStringLiteral("text %1: the translation is of another English text")
                              .arg(line.id));
                else if (m->finished && !m->translation.isEmpty() &&
                         m->translation != line.japanese) {
                    const QByteArray cr = line.raw.endsWith('\r') ? "\r" : "";
                    line.raw = QByteArray::number(line.id) + '\t' + Escape(line.english) + '\t' +
                               Escape(m->translation) + cr;
                    line.japanese = m->translation;
                }
            }
        }
        data += line.raw;
        data += '\n';
    }
    if (!table->finalBreak && data.endsWith('\n'))
        data.chop(1);
    for (auto m = messages.cbegin(); m != messages.cend(); ++m)
        if (!used.contains(m.key()))
            Fault(QStringLiteral("%1:%2").arg(rest[1]).arg(m->line),
                  QStringLiteral("text %1 is not in %2").arg(m.key()).arg(rest[0]));
    // The table must still pass its check before it is written.
    CheckEntries(*table);
    if (g_faults)
        return 1;
    QSaveFile out(output);
    if (!out.open(QIODevice::WriteOnly)) {
        Fault(output, out.errorString());
        return 1;
    }
    out.write(data);
    if (!out.commit()) {
        Fault(output, out.errorString());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 2; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const QString command = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    if (command == QLatin1String("check"))
        return Check(args);
    if (command == QLatin1String("export"))
        return Export(args);
    if (command == QLatin1String("import"))
        return Import(args);
    std::fprintf(stderr,
                 "usage: tesk_texttool check TABLE [--fallback TABLE]... [--header FILE]... "
                 "[--stamp FILE]\n"
                 "       tesk_texttool export TABLE OUT.ts [--context NAME]\n"
                 "       tesk_texttool import TABLE IN.ts [--output FILE]\n");
    return 2;
}
