// Field texts into the fixed text buffers of the configuration record.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>

namespace tesk::cnfg {

// The 8-bit form of text cut to at most maxBytes bytes; a multi-byte character that
// would be split at the cut is left out whole.
QByteArray CutText(const QString& text, std::size_t maxBytes);

// Copies CutText(text, size - 1) into dest, NUL-terminated, the rest of the buffer
// zeroed. size must be at least 1.
void CopyText(char* dest, std::size_t size, const QString& text);

} // namespace tesk::cnfg
