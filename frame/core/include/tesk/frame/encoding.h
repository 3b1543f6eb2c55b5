// The one seam between the 8-bit texts of the library, the files and the command line and
// the QString a window shows. Names, codes and paths are kept as their bytes everywhere
// else; those bytes, never a re-encoding of what is shown, go back into requests and file
// opens. Text is made from bytes here for display, and bytes from text only for what the
// user typed.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtCore/qnamespace.h>
#include <cstddef>
#include <iconv.h>
#include <optional>
#include <string>

// Item data role under which a list entry keeps the bytes of the name it shows; the
// bytes, not the shown text, go into the requests about that entry.
inline constexpr int kTextBytesRole = Qt::UserRole + 200;

// The server's text encoding as a setting: the environment variable first, then the
// per-user setting of section "Settings" of the program's profile; absent, empty or
// "auto": automatic.
inline constexpr char kServerEncodingVariable[] = "TESK_SERVER_ENCODING";
inline constexpr char kServerEncodingSetting[] = "ServerEncoding";

// One encoding of 8-bit text. Automatic (the default) reads bytes that are valid UTF-8
// as UTF-8 and any other bytes in the encoding of the user's locale, and writes UTF-8.
// A named encoding reads and writes that encoding alone: UTF-8 by its own strict
// reading, every other one through the C library's iconv.
class CTextEncoding {
public:
    CTextEncoding() = default;

    // The encoding a setting names: "UTF-8", "CP932" (also "Shift_JIS", "SJIS",
    // "Windows-31J": the form Japanese Windows servers write), "EUC-JP", "Latin-1" (also
    // "ISO-8859-1"), or any other name iconv knows, case ignored; empty or "auto" gives
    // automatic. nullopt for a name no converter knows.
    static std::optional<CTextEncoding> FromName(const QString& name);

    bool automatic() const { return m_name.isEmpty(); }
    // The name of the converter ("UTF-8", "CP932", ...), "auto" for automatic.
    QString name() const;
    // The converter's name as iconv takes it; empty for automatic.
    const QByteArray& codeset() const { return m_name; }

    // The text bytes show. A byte that does not decode is shown as "\xHH" (two upper-case
    // hexadecimal digits), so that no byte disappears and different bytes look different.
    QString Decode(QByteArrayView bytes) const;
    // The bytes of text in this encoding (automatic: UTF-8); nullopt when a character of
    // text cannot be written in it.
    std::optional<QByteArray> Encode(const QString& text) const;

    bool operator==(const CTextEncoding& other) const { return m_name == other.m_name; }

private:
    explicit CTextEncoding(const QByteArray& name) : m_name(name) {}
    QByteArray m_name; // the converter's name; empty: automatic
};

// The codeset of the user's locale (LC_CTYPE from the environment, whether or not the program
// called setlocale), read once: the encoding the automatic decoding falls back to and output in
// the locale's encoding is written in. The C locale's ASCII counts as UTF-8, which the suite
// reads and writes there as Qt does.
const QByteArray& LocaleCodeset();
// Whether a codeset name is UTF-8 ("UTF-8", "utf8", ...).
bool IsUtf8Name(QByteArrayView name);

// Appends value laid out as UTF-8 lays out a code point, to out (a std::string or a
// QByteArray). Every value below 0x110000 is laid out, surrogate values too: the bytes of
// two values compare as the values do, and no value's bytes begin another's.
template <class Bytes> void AppendUtf8(Bytes& out, char32_t value) {
    const auto put = [&out](unsigned v) { out.push_back(static_cast<char>(v)); };
    if (value < 0x80) {
        put(value);
    } else if (value < 0x800) {
        put(0xC0 | (value >> 6));
        put(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        put(0xE0 | (value >> 12));
        put(0x80 | ((value >> 6) & 0x3F));
        put(0x80 | (value & 0x3F));
    } else {
        put(0xF0 | (value >> 18));
        put(0x80 | ((value >> 12) & 0x3F));
        put(0x80 | ((value >> 6) & 0x3F));
        put(0x80 | (value & 0x3F));
    }
}

// An iconv descriptor from `from` to `to` (iconv's names), opened once for each pair on each
// thread and handed out in its initial shift state; null when iconv knows no such
// conversion. It stays open until the thread ends: never close it.
iconv_t CachedConverter(const char* to, const char* from);
// Whether every byte of bytes is printable ASCII (0x20-0x7E) that codeset (iconv's name;
// empty or UTF-8: UTF-8) reads as the same character, or (WritesAsAscii) whose character it
// writes as the same byte, from the initial shift state. Text of such bytes needs no
// converter. iconv is asked once for each codeset on each thread.
bool ReadsAsAscii(QByteArrayView bytes, const QByteArray& codeset);
bool WritesAsAscii(QByteArrayView bytes, const QByteArray& codeset);

// The server's text encoding used by ServerText and ServerBytes; automatic until set.
const CTextEncoding& ServerEncoding();
void SetServerEncoding(const CTextEncoding& encoding);
// The choice of the setting: kServerEncodingVariable when it is set and names a known
// encoding, else settingValue when it does, else automatic. Does not set it.
CTextEncoding ChooseServerEncoding(const QString& settingValue);

// A name, code text or status text from the server, for display. (A library text converts
// to QByteArrayView up to its NUL; null gives an empty text.)
QString ServerText(QByteArrayView bytes);
// What the user typed, as the server's bytes; nullopt when it cannot be written there.
std::optional<QByteArray> ServerBytes(const QString& text);

// A path, a command-line argument or a text of the configuration file, for display
// (automatic).
QString LocalText(QByteArrayView bytes);
// What the user typed for such a text, as bytes (UTF-8).
QByteArray LocalBytes(const QString& text);

// The locale's 8-bit conversions (QString::fromLocal8Bit / toLocal8Bit), for the system's
// own texts (its error messages) and for output in the locale's encoding: they replace
// undecodable bytes with U+FFFD, so what they give back is not what came: never for a name,
// host or path that goes back into a request or a file open.
QString FromLocal8(const char* text);
// Converts length bytes (embedded NULs kept); text may be null when length is 0.
QString FromLocal8(const char* text, std::size_t length);
QString FromLocal8(const std::string& text);
// The result owns its bytes and stays NUL-terminated (constData()).
QByteArray ToLocal8(const QString& text);
std::string ToLocal8String(const QString& text);
