// Renderings of a teskstat result table: aligned text, CSV, JSON and NDJSON.
#include "tesk/stat/table.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <deque>
#include <vector>

#include "tesk/stat/names.h"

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

namespace {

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

constexpr char kDigits[] = "0123456789ABCDEF";

void AppendHex(QString& out, const char* prefix, char32_t c, int digits) {
    out += QLatin1String(prefix);
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += QLatin1Char(kDigits[(c >> shift) & 0x0F]);
}

// Calls each(c) for every code point of text (an unpaired surrogate as itself).
template <class Each> void ForEachCodePoint(const QString& text, Each&& each) {
    const QChar* p = text.constData();
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        char32_t c = p[i].unicode();
        if (p[i].isHighSurrogate() && i + 1 < n && p[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(p[i], p[i + 1]);
            ++i;
        }
        each(c);
    }
}

// One pass over a text: its width in terminal columns as TextSafe shows it, and whether
// TextSafe changes it.
struct Measure {
    int width = 0;
    bool escapes = false;
};

Measure MeasureText(const QString& text) {
    Measure m;
    const QChar* p = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = p[i].unicode();
        if (u >= 0x20 && u < 0x7F) {
            ++m.width;
            continue;
        }
        char32_t c = u;
        if (p[i].isHighSurrogate() && i + 1 < n && p[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(p[i], p[i + 1]);
            ++i;
        }
        if (IsControlChar(c)) {
            m.escapes = true;
            m.width += 4; // \xHH
        } else if (IsDirectionOrSeparator(c)) {
            m.escapes = true;
            m.width += 6; // \uHHHH
        } else {
            m.width += IsZeroWidth(c) ? 0 : IsWide(c) ? 2 : 1;
        }
    }
    return m;
}

QString Escaped(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    ForEachCodePoint(text, [&out](char32_t c) {
        if (IsControlChar(c))
            AppendHex(out, "\\x", c, 2);
        else if (IsDirectionOrSeparator(c))
            AppendHex(out, "\\u", c, 4);
        else if (c > 0xFFFF)
            out += QChar(QChar::highSurrogate(c)), out += QChar(QChar::lowSurrogate(c));
        else
            out += QChar(static_cast<char16_t>(c));
    });
    return out;
}

} // namespace

bool IsControlChar(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

bool IsDirectionOrSeparator(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

QString HexText(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size() * 2);
    for (char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        out += QLatin1Char(kDigits[u >> 4]);
        out += QLatin1Char(kDigits[u & 0x0F]);
    }
    return out;
}

QString TextSafe(const QString& text) {
    return MeasureText(text).escapes ? Escaped(text) : text;
}

int DisplayWidth(const QString& text) {
    int width = 0;
    ForEachCodePoint(text, [&width](char32_t c) {
        width += IsZeroWidth(c) ? 0 : IsWide(c) ? 2 : 1;
    });
    return width;
}

QByteArray JsonSafe(const QByteArray& json) {
    // Only DEL, the C1 controls and the U+20xx and U+061C characters need a second look;
    // the document comes back unchanged (shared) when it holds none.
    const QString text = QString::fromUtf8(json);
    qsizetype first = 0;
    for (const qsizetype n = text.size(); first < n; ++first) {
        const char16_t c = text[first].unicode();
        if (c == 0x7F || (c >= 0x80 && c < 0xA0) || IsDirectionOrSeparator(c))
            break;
    }
    if (first == text.size())
        return json;
    QString out = text.left(first);
    out.reserve(text.size() + 16);
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == 0x7F || (c >= 0x80 && c < 0xA0) || IsDirectionOrSeparator(c))
            out += QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
        else
            out += QChar(c);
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
    // Every cell is measured once; a cell is copied only when it holds a character to
    // escape (the copy is kept in `escaped`, whose elements never move).
    const qsizetype n = table.columns.size();
    const qsizetype lines = table.rows.size() + 1;
    std::vector<const QString*> texts(static_cast<std::size_t>(n * lines));
    std::vector<int> widths(texts.size());
    std::vector<int> columnWidths(static_cast<std::size_t>(n), 0);
    std::deque<QString> escaped;
    static const QString kNone;
    auto put = [&](qsizetype line, qsizetype column, const QString& text) {
        const Measure m = MeasureText(text);
        const auto k = static_cast<std::size_t>(line * n + column);
        texts[k] = m.escapes ? &escaped.emplace_back(Escaped(text)) : &text;
        widths[k] = m.width;
        int& w = columnWidths[static_cast<std::size_t>(column)];
        w = std::max(w, m.width);
    };
    for (qsizetype i = 0; i < n; ++i)
        put(0, i, table.columns[i].heading);
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        const QList<Cell>& row = table.rows[r];
        for (qsizetype i = 0; i < n; ++i)
            put(r + 1, i, i < row.size() ? row[i].Shown() : kNone);
    }

    qsizetype lineWidth = 1;
    for (int w : columnWidths)
        lineWidth += w + 2;
    QString out;
    out.reserve(lines * lineWidth);
    for (qsizetype line = 0; line < lines; ++line) {
        const qsizetype start = out.size();
        for (qsizetype i = 0; i < n; ++i) {
            const auto k = static_cast<std::size_t>(line * n + i);
            const qsizetype pad = columnWidths[static_cast<std::size_t>(i)] - widths[k];
            if (i)
                out += QLatin1String("  ");
            if (table.columns[i].right)
                out.resize(out.size() + pad, QLatin1Char(' '));
            out += *texts[k];
            if (!table.columns[i].right)
                out.resize(out.size() + pad, QLatin1Char(' '));
        }
        qsizetype end = out.size();
        while (end > start && out[end - 1] == QLatin1Char(' '))
            --end;
        out.truncate(end);
        out += QLatin1Char('\n');
    }
    return OutputBytes(out);
}

QByteArray RenderCsv(const Table& table) {
    QString out;
    for (qsizetype i = 0; i < table.columns.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        out += CsvField(table.columns[i].key);
    }
    out += QLatin1Char('\n');
    for (const QList<Cell>& row : table.rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i)
                out += QLatin1Char(',');
            if (row[i].kind != Cell::kNull)
                out += CsvField(row[i].value);
        }
        out += QLatin1Char('\n');
    }
    return OutputBytes(out);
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
    return QJsonValue(cell.json.isNull() ? cell.value : cell.json);
}

// The cell under key, and a name's exact bytes beside it where its text does not carry them.
void Insert(QJsonObject& o, const QString& key, const Cell& cell) {
    o.insert(key, JsonValue(cell));
    if (!cell.bytes.isNull())
        o.insert(key + QLatin1String("_hex"), HexText(cell.bytes));
}

QJsonValue NumberOrNull(int n) {
    return n ? QJsonValue(n) : QJsonValue(QJsonValue::Null);
}

// The command and the context fields: the head of the document and of every NDJSON line.
QJsonObject Head(const Table& table) {
    QJsonObject o;
    o.insert(QStringLiteral("command"), table.command);
    for (const Field& f : table.context)
        Insert(o, f.key, f.cell);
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
        Insert(into, table.columns[i].key, row[i]);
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
