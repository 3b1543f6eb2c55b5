// Renderings of a teskstat result table: aligned text, CSV, JSON and NDJSON.
#include "tesk/stat/table.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace tesk::stat {

Cell Cell::Text(const QString& value, const QString& display) {
    Cell c;
    c.kind = kText;
    c.value = value;
    c.display = display;
    return c;
}

Cell Cell::Number(qint64 number) {
    Cell c;
    c.kind = kNumber;
    c.number = number;
    c.value = QString::number(number);
    return c;
}

Cell Cell::Bool(bool flag, const QString& display) {
    Cell c;
    c.kind = kBool;
    c.flag = flag;
    c.value = flag ? QStringLiteral("true") : QStringLiteral("false");
    c.display = display;
    return c;
}

Cell Cell::Null(const QString& display) {
    Cell c;
    c.display = display;
    return c;
}

QString Cell::Shown() const {
    return display.isEmpty() ? value : display;
}

namespace {

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// Characters that move text on a terminal without being seen: the line and paragraph
// separators and the bidirectional formatting characters.
bool IsDirectionOrSeparator(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

bool IsZeroWidth(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0x3099 || c == 0x309A;
}

QString Hex(const char* prefix, char32_t c, int digits) {
    return QLatin1String(prefix) +
           QStringLiteral("%1").arg(static_cast<uint>(c), digits, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString TextSafe(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        if (IsControl(c))
            out += Hex("\\x", c, 2);
        else if (IsDirectionOrSeparator(c))
            out += Hex("\\u", c, 4);
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

int DisplayWidth(const QString& text) {
    int width = 0;
    for (char32_t c : text.toUcs4())
        width += IsZeroWidth(c) ? 0 : IsWide(c) ? 2 : 1;
    return width;
}

QByteArray JsonSafe(const QByteArray& json) {
    QString out;
    const QString text = QString::fromUtf8(json);
    out.reserve(text.size());
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == 0x7F || (c >= 0x80 && c < 0xA0) || IsDirectionOrSeparator(c))
            out += QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
        else
            out += ch;
    }
    return out.toUtf8();
}

QString CsvField(const QString& raw) {
    const QString text = TextSafe(raw);
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quote)
        return text;
    QString out = text;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QByteArray RenderText(const Table& table) {
    const int n = static_cast<int>(table.columns.size());
    QList<QStringList> lines;
    QStringList heading;
    for (const Column& c : table.columns)
        heading << c.heading;
    lines << heading;
    for (const QList<Cell>& row : table.rows) {
        QStringList line;
        for (int i = 0; i < n; ++i)
            line << (i < row.size() ? TextSafe(row[i].Shown()) : QString());
        lines << line;
    }
    QList<int> widths(n, 0);
    for (const QStringList& line : lines)
        for (int i = 0; i < n; ++i)
            widths[i] = std::max(widths[i], DisplayWidth(line[i]));

    QString out;
    for (const QStringList& line : lines) {
        QString text;
        for (int i = 0; i < n; ++i) {
            const QString pad(widths[i] - DisplayWidth(line[i]), QLatin1Char(' '));
            if (i)
                text += QLatin1String("  ");
            text += table.columns[i].right ? pad + line[i] : line[i] + pad;
        }
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        out += text + QLatin1Char('\n');
    }
    return out.toUtf8();
}

QByteArray RenderCsv(const Table& table) {
    QString out;
    QStringList keys;
    for (const Column& c : table.columns)
        keys << CsvField(c.key);
    out += keys.join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const QList<Cell>& row : table.rows) {
        QStringList fields;
        for (const Cell& cell : row)
            fields << (cell.kind == Cell::kNull ? QString() : CsvField(cell.value));
        out += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return out.toUtf8();
}

namespace {

QJsonValue JsonValue(const Cell& cell) {
    switch (cell.kind) {
    case Cell::kNull:
        return QJsonValue(QJsonValue::Null);
    case Cell::kNumber:
        return QJsonValue(cell.number);
    case Cell::kBool:
        return QJsonValue(cell.flag);
    case Cell::kText:
        break;
    }
    return QJsonValue(cell.value);
}

QJsonValue NumberOrNull(int n) {
    return n ? QJsonValue(n) : QJsonValue(QJsonValue::Null);
}

// The command and the context fields: the head of the document and of every NDJSON line.
QJsonObject Head(const Table& table) {
    QJsonObject o;
    o.insert(QStringLiteral("command"), table.command);
    for (const Field& f : table.context)
        o.insert(f.key, JsonValue(f.cell));
    return o;
}

QJsonObject ErrorObject(const Problem& p) {
    return QJsonObject{{QStringLiteral("kind"), p.kind},
                       {QStringLiteral("message"), p.message},
                       {QStringLiteral("exit_code"), p.exitCode},
                       {QStringLiteral("status"), NumberOrNull(p.status)},
                       {QStringLiteral("code"), NumberOrNull(p.code)}};
}

QJsonObject Item(const Table& table, const QList<Cell>& row, QJsonObject into = {}) {
    for (qsizetype i = 0; i < table.columns.size() && i < row.size(); ++i)
        into.insert(table.columns[i].key, JsonValue(row[i]));
    return into;
}

} // namespace

QByteArray RenderJson(const Table& table) {
    QJsonObject o = Head(table);
    if (table.hasItems) {
        QJsonArray items;
        for (const QList<Cell>& row : table.rows)
            items.append(Item(table, row));
        o.insert(QStringLiteral("items"), items);
    }
    if (table.hasProblem)
        o.insert(QStringLiteral("error"), ErrorObject(table.problem));
    return JsonSafe(QJsonDocument(o).toJson(QJsonDocument::Indented));
}

QByteArray RenderNdjson(const Table& table) {
    QByteArray out;
    const QJsonObject head = Head(table);
    auto line = [&out](const QJsonObject& o) {
        out += JsonSafe(QJsonDocument(o).toJson(QJsonDocument::Compact));
        out += '\n';
    };
    for (const QList<Cell>& row : table.rows)
        line(Item(table, row, head));
    if (table.hasProblem) {
        QJsonObject o = head;
        o.insert(QStringLiteral("error"), ErrorObject(table.problem));
        line(o);
    }
    return out;
}

QByteArray Render(const Table& table, Format format) {
    switch (format) {
    case Format::kJson:
        return RenderJson(table);
    case Format::kCsv:
        return RenderCsv(table);
    case Format::kNdjson:
        return RenderNdjson(table);
    case Format::kText:
        break;
    }
    return RenderText(table);
}

} // namespace tesk::stat
