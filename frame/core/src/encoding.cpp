// The 8-bit <-> QString seam: the library's bytes in the system locale's encoding.
#include "tesk/frame/encoding.h"

#include <cstring>

QString FromLocal8(const char* text) {
    return text ? QString::fromLocal8Bit(text, static_cast<qsizetype>(std::strlen(text)))
                : QString();
}

QString FromLocal8(const char* text, std::size_t length) {
    if (!text || length == 0)
        return QString();
    return QString::fromLocal8Bit(text, static_cast<qsizetype>(length));
}

QString FromLocal8(const std::string& text) {
    return FromLocal8(text.data(), text.size());
}

QByteArray ToLocal8(const QString& text) {
    return text.toLocal8Bit();
}

std::string ToLocal8String(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
