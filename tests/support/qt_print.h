// Test support: GoogleTest prints QString and QByteArray values readably in failure messages
// (as quoted text instead of raw object bytes). Header only, so that the support library needs
// no Qt: a test that includes it links Qt6::Core itself.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <ostream>

namespace tesk_test {

// Writes bytes as a quoted text: printable ASCII as it is (quote and backslash escaped), line
// ends and tabs as \r \n \t, any other byte as \xNN; with utf8 set, bytes from 0x80 on are
// written as they are (the text of a QString).
inline void print_quoted(const QByteArray& bytes, bool utf8, std::ostream* os) {
    *os << '"';
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            *os << '\\' << c;
        else if (c == '\n')
            *os << "\\n";
        else if (c == '\r')
            *os << "\\r";
        else if (c == '\t')
            *os << "\\t";
        else if ((u >= 0x20 && u < 0x7F) || (utf8 && u >= 0x80))
            *os << c;
        else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            *os << hex;
        }
    }
    *os << '"';
}

} // namespace tesk_test

// Found by argument-dependent look-up, in Qt's own namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) {
    tesk_test::print_quoted(text.toUtf8(), true, os);
}
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    tesk_test::print_quoted(bytes, false, os);
}
QT_END_NAMESPACE
