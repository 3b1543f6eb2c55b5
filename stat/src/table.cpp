// Renderings of a teskstat result table: aligned text, CSV and JSON.
#include "tesk/stat/table.h"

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

QString Hex2(char32_t c) {
    return QLatin1String("\\x") +
           QStringLiteral("%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString TextSafe(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        if (IsControl(c))
            out += Hex2(c);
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

QString JsonQuote(const QString& text) {
    QString out(QLatin1Char('"'));
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        default:
            // Other control characters, DEL and the two line separators that some
            // JSON readers (JavaScript) take as line ends are written as escapes.
            if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029)
                out += QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
            else
                out += ch;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString CsvField(const QString& text) {
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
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

QString JsonValue(const Cell& cell) {
    switch (cell.kind) {
    case Cell::kNull:
        return QStringLiteral("null");
    case Cell::kNumber:
        return QString::number(cell.number);
    case Cell::kBool:
        return cell.flag ? QStringLiteral("true") : QStringLiteral("false");
    case Cell::kText:
        break;
    }
    return JsonQuote(cell.value);
}

} // namespace

QByteArray RenderJson(const Table& table) {
    QString out =
        QStringLiteral("{\n  \"command\": ") + JsonQuote(table.command) + QLatin1String(",\n");
    for (const Field& f : table.context)
        out += QLatin1String("  ") + JsonQuote(f.key) + QLatin1String(": ") + JsonValue(f.cell) +
               QLatin1String(",\n");
    out += QLatin1String("  \"items\": [");
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        const QList<Cell>& row = table.rows[r];
        out += r ? QLatin1String(",\n    {") : QLatin1String("\n    {");
        for (qsizetype i = 0; i < table.columns.size() && i < row.size(); ++i) {
            if (i)
                out += QLatin1String(", ");
            out += JsonQuote(table.columns[i].key) + QLatin1String(": ") + JsonValue(row[i]);
        }
        out += QLatin1Char('}');
    }
    out += table.rows.isEmpty() ? QLatin1String("]\n}\n") : QLatin1String("\n  ]\n}\n");
    return out.toUtf8();
}

QByteArray Render(const Table& table, Format format) {
    switch (format) {
    case Format::kJson:
        return RenderJson(table);
    case Format::kCsv:
        return RenderCsv(table);
    case Format::kText:
        break;
    }
    return RenderText(table);
}

} // namespace tesk::stat
