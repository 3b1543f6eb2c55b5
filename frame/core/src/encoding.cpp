// The 8-bit <-> QString seam: strict UTF-8 of our own, every other encoding through iconv,
// which tells exactly which bytes do not decode.
#include "tesk/frame/encoding.h"

#include <bitset>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <vector>

namespace {

// Turns 8-bit text into QString and back, keeping bytes that do not decode visible as "\xHH"
// instead of losing them. CTextEncoding carries the choice: a named codeset, or automatic, which
// tries strict UTF-8 first and then the locale's codeset. Printable ASCII skips the converters
// where a probe, kept per codeset, showed that the codeset treats it as plain ASCII. Everything
// else runs through Convert, which borrows iconv descriptors from a cache held by each thread. The
// server functions share one process-wide encoding, so SetServerEncoding has to run before text is
// exchanged under the new choice.
constexpr char kUtf8[] = "UTF-8";
constexpr char kAutomaticName[] = "auto";

// Setting values that name one converter under another name; keys are upper case
// without "-", "_" and blanks.
struct Alias {
    const char* key;
    const char* name;
};
constexpr Alias kAliases[] = {
    {"UTF8", kUtf8},      {"CP932", "CP932"},       {"SHIFTJIS", "CP932"},
    {"SJIS", "CP932"},    {"WINDOWS31J", "CP932"},  {"MSKANJI", "CP932"},
    {"EUCJP", "EUC-JP"},  {"LATIN1", "ISO-8859-1"}, {"ISO88591", "ISO-8859-1"},
    {"L1", "ISO-8859-1"},
};

// Lets spellings meet in one key: "Shift_JIS", "shift-jis" and "SHIFT JIS" all give "SHIFTJIS",
// which kAliases maps to CP932.
QByteArray AliasKey(const QString& name) {
    QByteArray key;
    for (QChar c : name)
        if (c != QLatin1Char('-') && c != QLatin1Char('_') && !c.isSpace())
            key += c.toUpper().toLatin1();
    return key;
}

// Tries only the direction into UTF-8. A codeset that can be read but not written passes here, and
// Encode then returns nothing for text that needs the converter.
bool IconvKnows(const QByteArray& name) {
    const iconv_t cd = ::iconv_open(kUtf8, name.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    ::iconv_close(cd);
    return true;
}

// A byte that does not decode, as the text shows it: "\xHH".
void AppendEscape(std::string& out, unsigned char byte) {
    static const char digits[] = "0123456789ABCDEF";
    out += "\\x";
    // High half first: 0x8A gives digits[8] and digits[10], so the text shows \x8A.
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// Length of the well-formed UTF-8 sequence that starts at p (n bytes left); 0 when none
// does (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut).
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t n) {
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    std::size_t length = 0;
    // Four lead bytes narrow this range. E0 80 would start an overlong form, ED A0 the surrogates
    // at U+D800, F0 80 another overlong form, and F4 90 would pass U+10FFFF.
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    // C0 and C1 are left out because they could only encode values below 0x80, which have a
    // one-byte form.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length test must come first: it keeps p[1], and p[i] in the loop below, inside the n
    // bytes left.
    if (n < length || p[1] < low || p[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return length;
}

// Empty input counts as valid. A sequence cut off at the end does not.
bool IsValidUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto n = static_cast<std::size_t>(bytes.size());
    for (std::size_t i = 0; i < n;) {
        const std::size_t length = Utf8SequenceLength(p + i, n - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// Builds valid UTF-8 first, with escapes in place of bad bytes, so that fromUtf8 has nothing left
// to replace by U+FFFD.
QString DecodeUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto n = static_cast<std::size_t>(bytes.size());
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n;) {
        const std::size_t length = Utf8SequenceLength(p + i, n - i);
        if (length == 0) {
            // Steps over one byte only, so that a good character right behind a cut sequence
            // survives: E3 81 41 becomes \xE3\x81A.
            AppendEscape(out, p[i++]);
            continue;
        }
        out.append(bytes.data() + i, length);
        i += length;
    }
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

// iconv from `from` to `to`. A byte the converter refuses (or an incomplete sequence at the
// end) goes to onBad and is stepped over; onBad returns false to give up. False when the
// converter cannot be opened or onBad gave up.
template <typename Bad>
bool Convert(const char* to, const char* from, QByteArrayView in, std::string& out, Bad onBad) {
    // Borrowed from the thread's cache, so it must not be closed here.
    const iconv_t cd = CachedConverter(to, from);
    if (!cd)
        return false;
    char* src = const_cast<char*>(in.data());
    std::size_t left = static_cast<std::size_t>(in.size());
    char buffer[256];
    bool ok = true;
    while (ok) {
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        // Once the input is used up, a last call writes out any pending shift state.
        const bool flushing = left == 0;
        // iconv advances src and lowers left itself, so the next round resumes where this one
        // stopped. Empty input goes straight to the flush.
        const std::size_t rc = flushing ? ::iconv(cd, nullptr, nullptr, &dst, &room)
                                        : ::iconv(cd, &src, &left, &dst, &room);
        const int error = rc == static_cast<std::size_t>(-1) ? errno : 0;
        // Must precede the error checks: the buffer may hold characters converted before the
        // refused byte, and they belong in front of its escape.
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        // The buffer was full, which is no failure: the next round repeats the call with an empty
        // one, also while flushing.
        if (error == E2BIG)
            continue;
        if (error == 0) {
            if (flushing)
                break;
            continue;
        }
        // EILSEQ is a byte sequence the converter refuses, EINVAL one cut off at the end. Other
        // errors, and any error while flushing, have no input byte to blame and end the
        // conversion.
        if (flushing || (error != EILSEQ && error != EINVAL)) {
            ok = false;
            break;
        }
        // On both errors iconv leaves src at the start of the refused sequence, so *src is the
        // byte to report. After the step, the descriptor is reset and the rest is read from the
        // initial shift state.
        ok = onBad(static_cast<unsigned char>(*src), out);
        ++src;
        --left;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return ok;
}

QString DecodeWith(const QByteArray& name, QByteArrayView bytes) {
    if (IsUtf8Name(name))
        return DecodeUtf8(bytes);
    std::string utf8;
    const bool ok =
        Convert(kUtf8, name.constData(), bytes, utf8, [](unsigned char byte, std::string& out) {
            // Returning true keeps the conversion going, so Convert fails here only through the
            // converter itself, never because of a bad byte.
            AppendEscape(out, byte);
            return true;
        });
    // A converter that went away after it was chosen: the bytes are still shown.
    if (!ok)
        return DecodeUtf8(bytes);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// ServerEncoding returns a reference to this object, so a reference kept by a caller shows later
// changes.
CTextEncoding g_serverEncoding;

// Descriptors kept open for one thread.
class CConverters {
public:
    CConverters() = default;
    // A copy would close the same descriptors a second time.
    CConverters(const CConverters&) = delete;
    CConverters& operator=(const CConverters&) = delete;
    ~CConverters() {
        for (const Entry& e : m_entries)
            ::iconv_close(e.cd);
    }
    // Matches the names by exact spelling. A descriptor found again is put back to its initial
    // shift state, since its last user may have stopped in the middle of a text.
    iconv_t Get(const char* to, const char* from) {
        for (const Entry& e : m_entries)
            if (e.to == to && e.from == from) {
                ::iconv(e.cd, nullptr, nullptr, nullptr, nullptr);
                return e.cd;
            }
        const iconv_t cd = ::iconv_open(to, from);
        // Turns iconv's (iconv_t)-1 into null, which the callers test for. A failure is not
        // stored, so the next request tries to open the converter again.
        if (cd == reinterpret_cast<iconv_t>(-1))
            return nullptr;
        m_entries.push_back(Entry{to, from, cd});
        return cd;
    }

private:
    struct Entry {
        // Own copies of the names, because the caller's pointers may not outlive the call.
        std::string to, from;
        iconv_t cd;
    };
    std::vector<Entry> m_entries;
};

// Naming the byte order keeps a byte-order mark out of the output and fits Utf32Value, which takes
// the lowest byte first.
constexpr char kUtf32[] = "UTF-32LE";
// From 0x20 to 0x7E, which makes 95 characters.
constexpr int kFirstPrintable = 0x20, kPrintables = 0x7F - kFirstPrintable;

// Which printable ASCII bytes a codeset reads as their own characters, and which of those
// characters it writes as their own bytes.
struct AsciiForm {
    // Indexed by byte value. Bits outside 0x20 to 0x7E stay false.
    std::bitset<128> reads, writes;
};

char32_t Utf32Value(const unsigned char* p) {
    return char32_t(p[0]) | char32_t(p[1]) << 8 | char32_t(p[2]) << 16 | char32_t(p[3]) << 24;
}

// Every printable byte in a row, from the initial shift state. Converters that read or
// write all of them one for one (nearly all) are asked once; any other is asked of each
// character alone.
AsciiForm ProbeAscii(const QByteArray& codeset) {
    AsciiForm form;
    char bytes[kPrintables];
    unsigned char units[kPrintables * 4];
    for (int i = 0; i < kPrintables; ++i) {
        bytes[i] = static_cast<char>(kFirstPrintable + i);
        units[i * 4] = static_cast<unsigned char>(kFirstPrintable + i);
        units[i * 4 + 1] = units[i * 4 + 2] = units[i * 4 + 3] = 0;
    }
    if (const iconv_t cd = CachedConverter(kUtf32, codeset.constData())) {
        // Room for one unit more than expected, so that an extra character shows up as a wrong
        // size in the test below.
        unsigned char out[sizeof units + 4];
        char* src = bytes;
        std::size_t left = sizeof bytes;
        char* dst = reinterpret_cast<char*>(out);
        std::size_t room = sizeof out;
        // Positions can be compared only if each byte gave exactly one unit. Otherwise reads stays
        // all false and Decode uses the converter for every non-empty text. A codeset that reads
        // 0x5C as U+00A5 loses just that one bit.
        if (::iconv(cd, &src, &left, &dst, &room) != static_cast<std::size_t>(-1) && left == 0 &&
            sizeof out - room == sizeof units)
            for (int i = 0; i < kPrintables; ++i)
                form.reads[kFirstPrintable + i] =
                    Utf32Value(out + i * 4) == char32_t(kFirstPrintable + i);
    }
    // Written back one for one, or else each alone.
    const auto write = [&](const unsigned char* in, std::size_t size, char* out,
                           std::size_t capacity) -> std::size_t {
        // Fetching the descriptor anew for each call also resets it, so every character asked
        // alone starts from the initial state.
        const iconv_t cd = CachedConverter(codeset.constData(), kUtf32);
        if (!cd)
            return 0;
        char* src = const_cast<char*>(reinterpret_cast<const char*>(in));
        char* dst = out;
        std::size_t room = capacity;
        // The second call adds any closing shift sequence to the size, so a character that needs
        // shifting does not pass as a single byte.
        if (::iconv(cd, &src, &size, &dst, &room) == static_cast<std::size_t>(-1) ||
            ::iconv(cd, nullptr, nullptr, &dst, &room) == static_cast<std::size_t>(-1))
            return 0;
        return capacity - room;
    };
    char out[kPrintables * 8];
    // One character the codeset cannot write makes the whole row return 0. The branch below then
    // finds which ones fail, and the others keep their bits.
    if (write(units, sizeof units, out, sizeof out) == sizeof bytes) {
        for (int i = 0; i < kPrintables; ++i)
            form.writes[kFirstPrintable + i] = out[i] == bytes[i];
    } else {
        for (int i = 0; i < kPrintables; ++i)
            form.writes[kFirstPrintable + i] =
                write(units + i * 4, 4, out, sizeof out) == 1 && out[0] == bytes[i];
    }
    return form;
}

// Probes a codeset once per thread. The reference is for immediate use: a later call with a new
// codeset may grow the vector and move its elements.
const AsciiForm& AsciiFormOf(const QByteArray& codeset) {
    thread_local std::vector<std::pair<QByteArray, AsciiForm>> forms;
    for (const auto& f : forms)
        if (f.first == codeset)
            return f.second;
    forms.emplace_back(codeset, ProbeAscii(codeset));
    return forms.back().second;
}

template <std::bitset<128> AsciiForm::*Use>
bool AsciiAsItself(QByteArrayView bytes, const QByteArray& codeset) {
    // UTF-8 (also under its name, whose form says so) reads and writes every printable byte.
    const std::bitset<128>* use = codeset.isEmpty() ? nullptr : &(AsciiFormOf(codeset).*Use);
    // Bytes from 0x80 up are refused whether char is signed (negative, below 0x20) or unsigned
    // (above 0x7E), so the bitset index stays below 128. Tabs and line breaks are refused too and
    // take the full conversion.
    for (char b : bytes)
        if (b < kFirstPrintable || b > 0x7E || (use && !(*use)[static_cast<unsigned char>(b)]))
            return false;
    return true;
}

} // namespace

// Every caller in a thread that asks for the same pair gets the same descriptor, so a conversion
// must be finished before another with that pair begins.
iconv_t CachedConverter(const char* to, const char* from) {
    thread_local CConverters converters;
    return converters.Get(to, from);
}

bool ReadsAsAscii(QByteArrayView bytes, const QByteArray& codeset) {
    return AsciiAsItself<&AsciiForm::reads>(bytes, codeset);
}

bool WritesAsAscii(QByteArrayView bytes, const QByteArray& codeset) {
    return AsciiAsItself<&AsciiForm::writes>(bytes, codeset);
}

const QByteArray& LocaleCodeset() {
    // Worked out once per process, so a locale change after the first call is not noticed.
    static const QByteArray codeset = [] {
        QByteArray name;
        if (const locale_t l = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
            name = ::nl_langinfo_l(CODESET, l);
            ::freelocale(l);
        }
        // "ANSI_X3.4-1968" is plain ASCII, the codeset of the C locale. UTF-8 contains it and
        // decodes more, so it takes its place, as it does when no name could be read.
        return name.isEmpty() || name == "ANSI_X3.4-1968" ? QByteArray(kUtf8) : name;
    }();
    return codeset;
}

bool IsUtf8Name(QByteArrayView name) {
    return name.compare(kUtf8, Qt::CaseInsensitive) == 0 ||
           name.compare("UTF8", Qt::CaseInsensitive) == 0;
}

// Gives nothing for a name without a converter, so that the caller can fall back. A name found in
// kAliases is settled there: if its converter is missing, the spelling given is not tried as well.
std::optional<CTextEncoding> CTextEncoding::FromName(const QString& name) {
    const QString trimmed = name.trimmed();
    const QByteArray key = AliasKey(trimmed);
    if (key.isEmpty() || key == "AUTO")
        return CTextEncoding();
    for (const Alias& alias : kAliases)
        if (key == alias.key)
            return IsUtf8Name(alias.name) || IconvKnows(alias.name)
                       ? std::optional<CTextEncoding>(CTextEncoding(alias.name))
                       : std::nullopt;
    const QByteArray given = trimmed.toLatin1();
    if (IconvKnows(given))
        return CTextEncoding(given);
    return std::nullopt;
}

QString CTextEncoding::name() const {
    return automatic() ? QString::fromLatin1(kAutomaticName) : QString::fromLatin1(m_name);
}

QString CTextEncoding::Decode(QByteArrayView bytes) const {
    if (bytes.isEmpty())
        return QString();
    if (!automatic())
        return ReadsAsAscii(bytes, m_name) ? QString::fromLatin1(bytes.data(), bytes.size())
                                           : DecodeWith(m_name, bytes);
    // The text is judged as a whole: a single bad byte sends all of it to the locale's codeset.
    // With a Latin-1 locale, a lone E9 becomes é; with a UTF-8 locale it becomes \xE9.
    if (IsValidUtf8(bytes))
        return QString::fromUtf8(bytes.data(), bytes.size());
    return DecodeWith(LocaleCodeset(), bytes);
}

std::optional<QByteArray> CTextEncoding::Encode(const QString& text) const {
    const QByteArray utf8 = text.toUtf8();
    // Automatic always writes UTF-8, even though Decode may have read the text in the locale's
    // codeset.
    if (automatic() || IsUtf8Name(m_name) || WritesAsAscii(utf8, m_name))
        return utf8;
    std::string out;
    // Gives up at the first character the converter refuses, so the caller gets nothing rather
    // than altered text.
    if (!Convert(m_name.constData(), kUtf8, utf8, out,
                 [](unsigned char, std::string&) { return false; }))
        return std::nullopt;
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

const CTextEncoding& ServerEncoding() {
    return g_serverEncoding;
}

void SetServerEncoding(const CTextEncoding& encoding) {
    g_serverEncoding = encoding;
}

// The environment variable wins over the setting if it is not blank and names a known encoding;
// "auto" counts as known. An unknown name is passed over silently, and the last resort is
// automatic.
CTextEncoding ChooseServerEncoding(const QString& settingValue) {
    const QString variable = qEnvironmentVariable(kServerEncodingVariable);
    if (!variable.trimmed().isEmpty())
        if (const auto chosen = CTextEncoding::FromName(variable))
            return *chosen;
    if (const auto chosen = CTextEncoding::FromName(settingValue))
        return *chosen;
    return CTextEncoding();
}

QString ServerText(QByteArrayView bytes) {
    return g_serverEncoding.Decode(bytes);
}

std::optional<QByteArray> ServerBytes(const QString& text) {
    return g_serverEncoding.Encode(text);
}

// Uses a fresh automatic encoding, so the choice made for the server has no effect on local text.
QString LocalText(QByteArrayView bytes) {
    return CTextEncoding().Decode(bytes);
}

// Always UTF-8, unlike ToLocal8, which follows Qt's local 8-bit encoding.
QByteArray LocalBytes(const QString& text) {
    return text.toUtf8();
}

QString FromLocal8(const char* text) {
    return text ? QString::fromLocal8Bit(text, static_cast<qsizetype>(std::strlen(text)))
                : QString();
}

// The text need not end in a null byte, as only length bytes are read.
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
    // Passing the size keeps null bytes inside the text from cutting it short.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
