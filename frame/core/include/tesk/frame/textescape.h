// The escapes of the texts in a text table (strings.tsv): \n, \t and \\, nothing else. Shared
// by the loader and by the tool that checks the tables when the programs are built.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// The bytes a table's text stands for; nothing when it holds another escape or ends in a
// lone backslash.
inline std::optional<QByteArray> UnescapeTableText(QByteArrayView raw) {
    QByteArray out;
    out.reserve(raw.size());
    qsizetype from = 0;
    for (qsizetype i = raw.indexOf('\\'); i >= 0; i = raw.indexOf('\\', from)) {
        out.append(raw.sliced(from, i - from));
        if (i + 1 >= raw.size())
            return std::nullopt;
        switch (raw[i + 1]) {
        case 'n':
            out.append('\n');
            break;
        case 't':
            out.append('\t');
            break;
        case '\\':
            out.append('\\');
            break;
        default:
            return std::nullopt;
        }
        from = i + 2;
    }
    out.append(raw.sliced(from));
    return out;
}

// The table's form of a text: the inverse of UnescapeTableText.
inline QByteArray EscapeTableText(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}
