// tesk_texttool: checks a text table (strings.tsv) when the programs are built, and moves its
// translations to and from Qt Linguist's .ts form for translators (Qt's lconvert goes on from
// there to .po and .xlf).
//
//   tesk_texttool check TABLE [--fallback TABLE]... [--header FILE]... [--stamp FILE]
//   tesk_texttool export TABLE OUT.ts [--context NAME] [--language CODE]
//   tesk_texttool import TABLE IN.ts [--output FILE] [--language CODE]
//
// A table holds lines "NUMBER<TAB>ENGLISH<TAB>JAPANESE" (escapes \n, \t and \\), comment lines
// starting with '#' and blank lines. Further languages are further columns: a comment line
// "# languages: en ja de ..." before the first text names them, and a text line then has at
// most one more cell for each. check fails (exit 1, one line per fault, each naming the file
// and line) when a line is malformed, a number repeats, a text is empty in English or
// Japanese, the %N placeholders of a translation differ from the English ones, or a number the
// code names is in none of the tables: a header names a number with "kText<Name> = <number>";
// a pair kText<Stem>First and kText<Stem>Last names every number from the first to the last.
// A further language's texts not yet translated (the program shows the English) are a warning.
// export writes every entry as a message whose id is its number, the English as source, the
// Japanese (or the language CODE's cell) as translation and the comment lines above it as the
// translator's comment. import takes the translations of such a file back into the table, into
// the column of CODE or else of the file's language (Japanese when it names none), a new
// column when the table has none for it: every other byte of the table stays as it is, so an
// export imported unchanged gives the table back exactly.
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
    QStringList further;      // a cell for each further language of the table, empty if none
    QList<QByteArray> fields; // the line's cells as they stand (without a carriage return)
};

struct Table {
    QString path;
    QList<Line> lines;
    bool finalBreak = true; // the last line ends with a line break
    QStringList further;    // the languages after English and Japanese, lower case
    int languagesLine = -1; // the place of the languages line in lines, if any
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

// A language's code as the tables write it: lower case, '_' between its parts, without a
// character set or modifier ("pt-BR.UTF-8" -> "pt_br").
QString NormalCode(const QString& name) {
    QString code = name.trimmed().toLower();
    code.replace(QLatin1Char('-'), QLatin1Char('_'));
    for (QChar end : {QLatin1Char('.'), QLatin1Char('@')})
        if (const qsizetype at = code.indexOf(end); at >= 0)
            code.truncate(at);
    return code;
}

// Whether code may name a further column: letters (a language), then '_' and letters or
// digits, and no word the programs already read as English or Japanese.
bool FurtherCode(const QString& code) {
    static const QRegularExpression form(QStringLiteral("^[a-z]{2,3}(_[a-z0-9]+)*$"));
    static const QStringList taken{"en",       "ja",      "jp", "us",   "japan",
                                   "japanese", "english", "c",  "posix"};
    const QString language = code.section(QLatin1Char('_'), 0, 0);
    return form.match(code).hasMatch() && !taken.contains(language);
}

QByteArray LanguagesLine(const QStringList& further) {
    return "# languages: en ja " + further.join(QLatin1Char(' ')).toUtf8();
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
    bool entries = false;
    for (const QByteArray& raw : raws) {
        Line line;
        line.raw = raw;
        line.number = ++number;
        const QByteArray text = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (text.startsWith('#') && text.mid(1).trimmed().startsWith("languages:")) {
            const QStringList codes = QString::fromUtf8(text.mid(1).trimmed().mid(10))
                                          .toLower()
                                          .split(QLatin1Char(' '), Qt::SkipEmptyParts);
            bool ok = codes.size() >= 2 && codes[0] == QLatin1String("en") &&
                      codes[1] == QLatin1String("ja") && !entries && table.languagesLine < 0;
            for (qsizetype i = 2; ok && i < codes.size(); ++i)
                ok = FurtherCode(codes[i]) && codes.indexOf(codes[i]) == i;
            if (ok) {
                table.further = codes.mid(2);
                table.languagesLine = int(table.lines.size());
            } else {
                Fault(Where(table, line),
                      QStringLiteral("expected one line \"# languages: en ja\" and the codes of "
                                     "further languages (each once, none for English or "
                                     "Japanese) before the first text"));
            }
        } else if (!text.isEmpty() && !text.startsWith('#')) {
            entries = true;
            const QList<QByteArray> fields = text.split('\t');
            line.fields = fields;
            bool ok = fields.size() >= 3 && fields.size() <= 3 + table.further.size();
            if (ok)
                line.id = fields[0].toUInt(&ok);
            if (!ok || fields[0].isEmpty()) {
                Fault(Where(table, line),
                      table.further.isEmpty()
                          ? QStringLiteral("expected NUMBER<TAB>ENGLISH<TAB>JAPANESE")
                          : QStringLiteral("expected NUMBER<TAB>ENGLISH<TAB>JAPANESE and at most "
                                           "a cell for each of %1")
                                .arg(table.further.join(QStringLiteral(", "))));
            } else {
                const std::optional<QString> english = Unescape(fields[1]);
                const std::optional<QString> japanese = Unescape(fields[2]);
                bool further = true;
                for (qsizetype i = 0; i < table.further.size(); ++i) {
                    const std::optional<QString> cell =
                        3 + i < fields.size() ? Unescape(fields[3 + i]) : QString();
                    further = further && cell;
                    line.further << cell.value_or(QString());
                }
                if (!english || !japanese || !further) {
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
    QList<QList<unsigned>> untranslated(table.further.size());
    for (const Line& line : table.lines) {
        if (!line.entry)
            continue;
        for (qsizetype i = 0; i < table.further.size(); ++i) {
            if (line.further[i].isEmpty()) {
                untranslated[i] << line.id;
                continue;
            }
            const QSet<int> english = Placeholders(line.english);
            const QSet<int> other = Placeholders(line.further[i]);
            if (english != other)
                Fault(Where(table, line),
                      QStringLiteral("text %1: placeholders %2 in English but %3 in %4")
                          .arg(line.id)
                          .arg(List(english), List(other), table.further[i]));
        }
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
    // A further language may be incomplete: the programs show the English text meanwhile.
    for (qsizetype i = 0; i < table.further.size(); ++i) {
        if (untranslated[i].isEmpty())
            continue;
        QStringList numbers;
        for (unsigned id : untranslated[i])
            numbers << QString::number(id);
        std::fprintf(stderr, "%s: warning: %lld texts not translated into %s (English shown): %s\n",
                     qPrintable(table.path), static_cast<long long>(numbers.size()),
                     qPrintable(table.further[i]), qPrintable(numbers.join(QLatin1Char(' '))));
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

// Splits args into the values of the options named (each takes one) and the rest.
bool Options(const QStringList& args, const QStringList& names, QMap<QString, QString>* values,
             QStringList* rest) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (names.contains(args[i])) {
            if (i + 1 >= args.size() || values->contains(args[i]))
                return false;
            values->insert(args[i], args[i + 1]);
            ++i;
        } else {
            rest->append(args[i]);
        }
    }
    return true;
}

// The column a translation goes to: 0 Japanese, i + 1 the table's further language i, or
// table.further.size() + 1 for a language the table has no column for yet (then *added is
// its code). Nothing for English or a code no column can have.
std::optional<qsizetype> Column(const Table& table, const QString& name, bool whole,
                                QString* added) {
    const QString code = NormalCode(name);
    const QString language = code.section(QLatin1Char('_'), 0, 0);
    if (code.isEmpty() || language == QLatin1String("ja"))
        return 0;
    for (const QString& c : {code, language})
        if (const qsizetype i = table.further.indexOf(c); i >= 0)
            return i + 1;
    *added = whole ? code : language;
    if (!FurtherCode(*added))
        return std::nullopt;
    return table.further.size() + 1;
}

int Export(const QStringList& args) {
    QMap<QString, QString> options;
    QStringList rest;
    if (!Options(args, {QStringLiteral("--context"), QStringLiteral("--language")}, &options,
                 &rest) ||
        rest.size() != 2) {
        Fault(QStringLiteral("tesk_texttool"),
              QStringLiteral("export TABLE OUT.ts [--context NAME] [--language CODE]"));
        return 2;
    }
    const std::optional<Table> table = ReadTable(rest[0]);
    if (!table || g_faults)
        return 1;
    const QString context =
        options.value(QStringLiteral("--context"), QFileInfo(rest[0]).dir().dirName());
    QString added;
    const QString language = options.value(QStringLiteral("--language"));
    const std::optional<qsizetype> column = Column(*table, language, true, &added);
    if (!column) {
        Fault(QStringLiteral("tesk_texttool"),
              QStringLiteral("%1: not a language to translate into (the English is the source)")
                  .arg(language));
        return 2;
    }
    QSaveFile out(rest[1]);
    if (!out.open(QIODevice::WriteOnly)) {
        Fault(rest[1], out.errorString());
        return 1;
    }
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE TS>"));
    xml.writeStartElement(QStringLiteral("TS"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.1"));
    xml.writeAttribute(QStringLiteral("language"), *column == 0      ? QStringLiteral("ja_JP")
                                                   : added.isEmpty() ? table->further[*column - 1]
                                                                     : added);
    xml.writeAttribute(QStringLiteral("sourcelanguage"), QStringLiteral("en_US"));
    xml.writeStartElement(QStringLiteral("context"));
    xml.writeTextElement(QStringLiteral("name"), context);
    QStringList comments;
    for (const Line& line : table->lines) {
        if (!line.entry) {
            if (line.raw.startsWith('#') && &line - table->lines.data() != table->languagesLine)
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
        const QString translation = *column == 0                     ? line.japanese
                                    : *column <= line.further.size() ? line.further[*column - 1]
                                                                     : QString();
        if (translation.isEmpty())
            xml.writeAttribute(QStringLiteral("type"), QStringLiteral("unfinished"));
        xml.writeCharacters(translation);
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out.commit() ? 0 : 1;
}

int Import(const QStringList& args) {
    QMap<QString, QString> options;
    QStringList rest;
    if (!Options(args, {QStringLiteral("--output"), QStringLiteral("--language")}, &options,
                 &rest) ||
        rest.size() != 2) {
        Fault(QStringLiteral("tesk_texttool"),
              QStringLiteral("import TABLE IN.ts [--output FILE] [--language CODE]"));
        return 2;
    }
    std::optional<Table> table = ReadTable(rest[0]);
    if (!table || g_faults)
        return 1;
    const QString output = options.value(QStringLiteral("--output"), rest[0]);
    QString language = options.value(QStringLiteral("--language"));
    const bool languageGiven = options.contains(QStringLiteral("--language"));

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
        if (xml.isStartElement() && xml.name() == QLatin1String("TS")) {
            if (!languageGiven)
                language = xml.attributes().value(QLatin1String("language")).toString();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("message")) {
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

    // The column the translations go to; a language the table has none for gets a new one,
    // named on the languages line, and every text a cell in it.
    QString added;
    const std::optional<qsizetype> column = Column(*table, language, languageGiven, &added);
    if (!column) {
        Fault(rest[1], QStringLiteral("%1: not a language to translate into (the English is the "
                                      "source)")
                           .arg(language));
        return 1;
    }
    if (!added.isEmpty()) {
        table->further << added;
        Line languages;
        languages.raw = LanguagesLine(table->further);
        if (table->languagesLine >= 0) {
            table->lines[table->languagesLine].raw = languages.raw;
        } else {
            qsizetype at = 0;
            while (at < table->lines.size() && !table->lines[at].entry)
                ++at;
            table->lines.insert(at, languages);
        }
        for (Line& line : table->lines)
            if (line.entry)
                line.further << QString();
    }

    QSet<unsigned> used;
    QByteArray data;
    for (Line& line : table->lines) {
        if (line.entry) {
            const auto m = messages.constFind(line.id);
            QString* cell = *column == 0 ? &line.japanese : &line.further[*column - 1];
            bool change = !added.isEmpty();
            if (m != messages.cend()) {
                used.insert(line.id);
                if (m->source != line.english) {
                    Fault(Where(*table, line),
                          QStringLiteral("text %1: the translation is of another English text")
                              .arg(line.id));
                } else if (m->finished && !m->translation.isEmpty() && m->translation != *cell) {
                    *cell = m->translation;
                    change = true;
                }
            }
            if (change) {
                // The other cells keep their bytes; the line reaches the column it changes.
                const QByteArray cr = line.raw.endsWith('\r') ? "\r" : "";
                while (line.fields.size() < 3 + *column)
                    line.fields << QByteArray();
                line.fields[2 + *column] = Escape(*cell);
                line.raw = line.fields.join('\t') + cr;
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
                 "       tesk_texttool export TABLE OUT.ts [--context NAME] [--language CODE]\n"
                 "       tesk_texttool import TABLE IN.ts [--output FILE] [--language CODE]\n");
    return 2;
}
