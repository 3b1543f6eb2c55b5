// The configuration's texts in the dialogs' fields and the record's fixed text buffers.
#include "fieldtext.h"

#include <QLineEdit>
#include <QVariant>
#include <cstring>

#include "tesk/frame/encoding.h"

namespace tesk::cnfg {

namespace {

// Properties of a field filled by SetFieldBytes: the bytes, and the text the field then showed
// (after its own length limit).
constexpr char kBytesProperty[] = "teskFieldBytes";
constexpr char kShownProperty[] = "teskFieldShown";

} // namespace

void SetFieldBytes(QLineEdit* field, const QByteArray& bytes) {
    field->setText(LocalText(bytes));
    field->setProperty(kBytesProperty, bytes);
    field->setProperty(kShownProperty, field->text());
}

QByteArray FieldBytes(const QLineEdit* field, bool trimmed) {
    const QVariant kept = field->property(kBytesProperty);
    if (kept.isValid() && field->text() == field->property(kShownProperty).toString()) {
        const QByteArray bytes = kept.toByteArray();
        // Bytes that are a text of their own (valid UTF-8) come back the same through it;
        // others (another encoding, or no text) go back as they came.
        if (LocalBytes(LocalText(bytes)) != bytes)
            return trimmed ? bytes.trimmed() : bytes;
    }
    return LocalBytes(trimmed ? field->text().trimmed() : field->text());
}

QByteArray CutBytes(const QByteArray& bytes, std::size_t maxBytes) {
    if (static_cast<std::size_t>(bytes.size()) <= maxBytes)
        return bytes;
    qsizetype cut = static_cast<qsizetype>(maxBytes);
    // Step back over continuation bytes to the start of the character that is split.
    while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    return bytes.left(cut);
}

void CopyBytes(char* dest, std::size_t size, const QByteArray& bytes) {
    const QByteArray cut = CutBytes(bytes, size - 1);
    std::memset(dest, 0, size);
    std::memcpy(dest, cut.constData(), static_cast<std::size_t>(cut.size()));
}

} // namespace tesk::cnfg
