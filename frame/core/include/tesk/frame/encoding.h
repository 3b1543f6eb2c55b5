// The one seam between the library's 8-bit texts and QString, in the system
// locale's encoding (UTF-8 on current Linux).
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <string>

// Converts 8-bit library text to QString. Null gives an empty string.
QString FromLocal8(const char* text);
// Converts length bytes (embedded NULs kept); text may be null when length is 0.
QString FromLocal8(const char* text, std::size_t length);
QString FromLocal8(const std::string& text);

// Converts a QString to 8-bit library text; the result owns its bytes and stays
// NUL-terminated (constData()).
QByteArray ToLocal8(const QString& text);
std::string ToLocal8String(const QString& text);
