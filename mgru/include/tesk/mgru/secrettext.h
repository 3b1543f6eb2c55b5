// A secret text (the manager's password) kept in one fixed buffer that is wiped
// on every change and on destruction.
#pragma once

class QLineEdit;

namespace tesk::mgru {

class SecretText {
public:
    // Characters a secret may hold (the login dialog's field is limited to this).
    static constexpr int kMaxChars = 259;

    SecretText() = default;
    ~SecretText() { Clear(); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    // Overwrites the whole buffer with zeros.
    void Clear();
    // Takes the text of field (at most kMaxChars characters, converted to 8-bit
    // library text) and empties the field; every intermediate copy, and the field's
    // own buffer, is overwritten before it is released.
    void TakeFrom(QLineEdit* field);
    // Copies other's text (the copy is wiped with this object like any other).
    void CopyFrom(const SecretText& other);
    bool IsEmpty() const { return m_text[0] == '\0'; }
    // The NUL-terminated 8-bit text, borrowed until the next change.
    const char* c_str() const { return m_text; }

private:
    // A character of the field becomes at most four bytes of 8-bit text.
    char m_text[kMaxChars * 4 + 1] = {};
};

} // namespace tesk::mgru
