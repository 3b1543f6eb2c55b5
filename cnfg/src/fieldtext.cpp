// Field texts into the fixed text buffers of the configuration record.
#include "fieldtext.h"

#include <cstring>

#include "tesk/frame/encoding.h"

namespace tesk::cnfg {

QByteArray CutText(const QString& text, std::size_t maxBytes) {
    QByteArray bytes = ToLocal8(text);
    if (static_cast<std::size_t>(bytes.size()) <= maxBytes)
        return bytes;
    qsizetype cut = static_cast<qsizetype>(maxBytes);
    // Step back over continuation bytes to the start of the character that is split.
    while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

void CopyText(char* dest, std::size_t size, const QString& text) {
    const QByteArray bytes = CutText(text, size - 1);
    std::memset(dest, 0, size);
    std::memcpy(dest, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace tesk::cnfg
