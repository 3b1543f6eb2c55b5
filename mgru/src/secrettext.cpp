// The manager's password buffer and the wiping of its Qt copies.
#include "tesk/mgru/secrettext.h"

#include <QLineEdit>
#include <algorithm>
#include <cstring>

#include "tesk/commands.h"
#include "tesk/frame/encoding.h"

namespace tesk::mgru {

namespace {

// Overwrites the characters of text in place and empties it. The buffer is
// overwritten only where text is its last holder; call it once the other
// holders (a widget's copy) have let go.
void WipeString(QString& text) {
    if (text.isEmpty()) {
        text.clear();
        return;
    }
    if (!text.isDetached()) {
        // Another holder shares the buffer: there is nothing this copy may overwrite.
        text.clear();
        return;
    }
    tsc_wipe(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

void WipeBytes(QByteArray& bytes) {
    if (!bytes.isEmpty() && bytes.isDetached())
        tsc_wipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

} // namespace

void SecretText::Clear() {
    tsc_wipe(m_text, sizeof m_text);
}

void SecretText::CopyFrom(const SecretText& other) {
    if (&other == this)
        return;
    Clear();
    std::memcpy(m_text, other.m_text, sizeof m_text);
}

void SecretText::TakeFrom(QLineEdit* field) {
    Clear();
    if (!field)
        return;
    // text() shares the field's buffer; once the field holds a new empty text,
    // `typed` is that buffer's only holder and the fill below overwrites it in place.
    QString typed = field->text();
    field->setText(QString());
    // The field is limited to kMaxChars; a longer text is cut in a copy of its own.
    QString cut = typed.size() > kMaxChars ? typed.left(kMaxChars) : QString();
    QByteArray bytes = ToLocal8(cut.isEmpty() ? typed : cut);
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(bytes.size()), sizeof m_text - 1);
    std::memcpy(m_text, bytes.constData(), n);
    m_text[n] = '\0';
    WipeBytes(bytes);
    WipeString(cut);
    WipeString(typed);
}

} // namespace tesk::mgru
