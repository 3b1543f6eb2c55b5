// The configuration's texts in the dialogs' fields, and the fixed text buffers of the
// configuration record they go back into.
#pragma once

#include <QByteArray>
#include <cstddef>

class QLineEdit;

namespace tesk::cnfg {

// Shows bytes of the configuration in field (LocalText) and keeps them with it.
void SetFieldBytes(QLineEdit* field, const QByteArray& bytes);
// The bytes of field: while it shows what SetFieldBytes put there, the bytes kept, unchanged;
// otherwise the bytes of its text (LocalBytes). trimmed: without the blanks around them.
QByteArray FieldBytes(const QLineEdit* field, bool trimmed = false);

// bytes cut to at most maxBytes; a UTF-8 character that would be split at the cut is left
// out whole.
QByteArray CutBytes(const QByteArray& bytes, std::size_t maxBytes);

// A text buffer of the configuration record as bytes: up to its NUL, at most its size.
template <std::size_t N> QByteArray BufferBytes(const char (&buffer)[N]) {
    return QByteArray(buffer, static_cast<qsizetype>(qstrnlen(buffer, N)));
}

// Copies CutBytes(bytes, size - 1) into dest, NUL-terminated, the rest of the buffer
// zeroed. size must be at least 1.
void CopyBytes(char* dest, std::size_t size, const QByteArray& bytes);

} // namespace tesk::cnfg
