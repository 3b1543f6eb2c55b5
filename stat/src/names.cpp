// The escape form of teskstat's names: bytes decoded character by character (each with the
// bytes it came from), so that every character is written either as itself, when typing it
// gives those bytes back, or as escapes that name the bytes.
#include "tesk/stat/names.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tesk::stat {

namespace {

constexpr char kUtf8[] = "UTF-8";
constexpr char kUtf32[] = "UTF-32LE";

// The output's encoding: empty codeset for UTF-8.
struct Output {
    CTextEncoding encoding = *CTextEncoding::FromName(QString::fromLatin1(kUtf8));
    QByteArray codeset;
};
Output g_output;

// Length of the well-formed UTF-8 sequence at p (n bytes left); 0 when none starts there
// (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
qsizetype Utf8Length(const unsigned char* p, qsizetype n) {
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = c == 0xE0 ? 0xA0 : low;
        high = c == 0xED ? 0x9F : high;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : low;
        high = c == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    if (n < length || p[1] < low || p[1] > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return length;
}

char32_t Utf8Value(const unsigned char* p, qsizetype length) {
    static constexpr unsigned char kLead[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = p[0] & kLead[length];
    for (qsizetype i = 1; i < length; ++i)
        c = (c << 6) | (p[i] & 0x3F);
    return c;
}

bool IsValidUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0, n = bytes.size(); i < n;) {
        const qsizetype length = Utf8Length(p + i, n - i);
        if (!length)
            return false;
        i += length;
    }
    return true;
}

// One character of decoded bytes and the bytes it came from, or one byte that does not
// decode (decoded false).
struct Piece {
    char32_t c = 0;
    qsizetype begin = 0;
    qsizetype length = 1;
    bool decoded = false;
};

// Calls each(piece) for every character and undecodable byte of bytes in codeset (empty:
// UTF-8), in order.
template <class Each> void Decode(QByteArrayView bytes, const QByteArray& codeset, Each&& each) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    if (codeset.isEmpty()) {
        for (qsizetype i = 0; i < n;) {
            const qsizetype length = Utf8Length(p + i, n - i);
            each(length ? Piece{Utf8Value(p + i, length), i, length, true} : Piece{0, i, 1, false});
            i += length ? length : 1;
        }
        return;
    }
    const iconv_t cd = CachedConverter(kUtf32, codeset.constData());
    if (!cd) {
        for (qsizetype i = 0; i < n; ++i)
            each(Piece{0, i, 1, false});
        return;
    }
    char* const data = const_cast<char*>(bytes.data());
    char* src = data;
    std::size_t left = static_cast<std::size_t>(n);
    while (left > 0) {
        const qsizetype begin = src - data;
        unsigned char out[4];
        char* dst = reinterpret_cast<char*>(out);
        std::size_t room = sizeof out;
        // Room for one character: iconv stops after it and tells where its bytes end.
        const std::size_t rc = ::iconv(cd, &src, &left, &dst, &room);
        const int error = rc == std::size_t(-1) ? errno : 0;
        if (room == 0) {
            const char32_t c = char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 |
                               char32_t(out[3]) << 24;
            each(Piece{c, begin, (src - data) - begin, true});
            continue;
        }
        // Bytes taken without a character (a shift sequence at the end), or a byte the
        // converter refuses or a sequence cut short: shown as bytes.
        qsizetype end = error == 0 || error == E2BIG ? src - data : begin + 1;
        end = std::max(end, begin + 1);
        for (qsizetype i = begin; i < end; ++i)
            each(Piece{0, i, 1, false});
        src = data + end;
        left = static_cast<std::size_t>(n - end);
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
}

// The bytes of one character in codeset (empty: UTF-8) from the initial shift state;
// nullopt when it has none. Asks iconv (EncodeChar keeps its answers).
std::optional<QByteArray> ConvertChar(char32_t c, const QByteArray& codeset) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    QByteArray out;
    if (codeset.isEmpty()) {
        AppendUtf8(out, c);
        return out;
    }
    const iconv_t cd = CachedConverter(codeset.constData(), kUtf32);
    if (!cd)
        return std::nullopt;
    unsigned char in[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                           static_cast<unsigned char>(c >> 16),
                           static_cast<unsigned char>(c >> 24)};
    char* src = reinterpret_cast<char*>(in);
    std::size_t left = sizeof in;
    char buffer[32];
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    if (::iconv(cd, &src, &left, &dst, &room) == std::size_t(-1) ||
        ::iconv(cd, nullptr, nullptr, &dst, &room) == std::size_t(-1))
        return std::nullopt;
    return QByteArray(buffer, dst - buffer);
}

// ConvertChar, each answer kept for the thread: the names of a list share most of their
// characters.
std::optional<QByteArray> EncodeChar(char32_t c, const QByteArray& codeset) {
    if (codeset.isEmpty())
        return ConvertChar(c, codeset);
    struct Answers {
        QByteArray codeset;
        std::unordered_map<char32_t, std::optional<QByteArray>> bytes;
    };
    thread_local std::vector<Answers> kept;
    auto it = std::find_if(kept.begin(), kept.end(),
                           [&](const Answers& a) { return a.codeset == codeset; });
    if (it == kept.end())
        it = kept.insert(kept.end(), Answers{codeset, {}});
    const auto found = it->bytes.find(c);
    if (found != it->bytes.end())
        return found->second;
    // A bound on what one thread keeps, whatever the names it meets.
    if (it->bytes.size() >= 65536)
        it->bytes.clear();
    return it->bytes.emplace(c, ConvertChar(c, codeset)).first->second;
}

constexpr char kDigits[] = "0123456789ABCDEF";

void AppendByteEscapes(QString& out, QByteArrayView bytes) {
    for (char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        out += QLatin1String("\\x");
        out += QLatin1Char(kDigits[u >> 4]);
        out += QLatin1Char(kDigits[u & 0x0F]);
    }
}

void AppendCodePointEscape(QString& out, char32_t c) {
    const int digits = c > 0xFFFF ? 8 : 4;
    out += QLatin1String(c > 0xFFFF ? "\\U" : "\\u");
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += QLatin1Char(kDigits[(c >> shift) & 0x0F]);
}

void AppendChar(QString& out, char32_t c) {
    if (c > 0xFFFF) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(static_cast<char16_t>(c));
    }
}

// How the encoding decodes bytes: empty for UTF-8 (automatic: UTF-8 where they are valid
// UTF-8, else the locale's encoding, as the display seam reads them).
QByteArray DecodingCodeset(QByteArrayView bytes, const CTextEncoding& encoding) {
    if (!encoding.automatic()) {
        const QByteArray& name = encoding.codeset();
        return IsUtf8Name(name) ? QByteArray() : name;
    }
    if (IsValidUtf8(bytes))
        return QByteArray();
    const QByteArray locale = LocaleCodeset();
    return IsUtf8Name(locale) ? QByteArray() : locale;
}

// The encoding in which a character given on the command line is sent: the server's, or
// with the automatic encoding the output's (the bytes it was typed as); empty for UTF-8.
QByteArray ArgumentCodeset(const CTextEncoding& encoding) {
    if (encoding.automatic())
        return g_output.codeset;
    const QByteArray& name = encoding.codeset();
    return IsUtf8Name(name) ? QByteArray() : name;
}

// Whether bytes are valid UTF-8 holding nothing the escape form writes otherwise: no
// backslash, no control, direction or separator character.
bool IsPlainUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0, n = bytes.size(); i < n;) {
        if (p[i] < 0x80) {
            if (p[i] < 0x20 || p[i] == 0x7F || p[i] == '\\')
                return false;
            ++i;
            continue;
        }
        const qsizetype length = Utf8Length(p + i, n - i);
        if (!length)
            return false;
        const char32_t c = Utf8Value(p + i, length);
        if (IsControlChar(c) || IsDirectionOrSeparator(c))
            return false;
        i += length;
    }
    return true;
}

int HexValue(char16_t c) {
    static constexpr char kLower[] = "0123456789abcdef";
    const char* p = c < 0x80 ? std::strchr(kLower, c | 0x20) : nullptr;
    return p ? static_cast<int>(p - kLower) : -1;
}

} // namespace

void ChooseOutputEncoding() {
    const QByteArray codeset = LocaleCodeset();
    const bool utf8 = IsUtf8Name(codeset);
    const std::optional<CTextEncoding> named =
        utf8 ? std::nullopt : CTextEncoding::FromName(QString::fromLatin1(codeset));
    g_output = named ? Output{*named, codeset} : Output{};
}

const CTextEncoding& OutputEncoding() {
    return g_output.encoding;
}

bool OutputIsUtf8() {
    return g_output.codeset.isEmpty();
}

QByteArray OutputBytes(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const iconv_t cd =
        OutputIsUtf8() ? nullptr : CachedConverter(g_output.codeset.constData(), kUtf8);
    if (!cd)
        return utf8;
    QByteArray out;
    char* src = const_cast<char*>(utf8.constData());
    std::size_t left = static_cast<std::size_t>(utf8.size());
    char buffer[1024];
    for (;;) {
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        // Once the input is used up, a last call writes out any pending shift state.
        const bool flushing = left == 0;
        const std::size_t rc = flushing ? ::iconv(cd, nullptr, nullptr, &dst, &room)
                                        : ::iconv(cd, &src, &left, &dst, &room);
        const int error = rc == std::size_t(-1) ? errno : 0;
        out.append(buffer, dst - buffer);
        if (error == E2BIG)
            continue;
        if (flushing || (error != 0 && error != EILSEQ))
            break;
        if (error == EILSEQ) {
            // A character the output cannot hold (the text is valid UTF-8).
            const auto* p = reinterpret_cast<const unsigned char*>(src);
            const std::size_t length =
                std::max<qsizetype>(1, Utf8Length(p, static_cast<qsizetype>(left)));
            out += '?';
            src += length;
            left -= length;
        }
    }
    return out;
}

namespace {

// Whether a name is its bytes read as UTF-8 in every form: UTF-8 output, bytes that are
// plain UTF-8 (IsPlainUtf8), read and given back in UTF-8 (the automatic decoding reads valid
// UTF-8 as UTF-8, and sends in the output's encoding). Most names; nothing to escape then.
bool IsPlainUtf8Name(QByteArrayView bytes, const CTextEncoding& encoding) {
    return OutputIsUtf8() && IsPlainUtf8(bytes) &&
           (encoding.automatic() || IsUtf8Name(encoding.codeset()));
}

// Whether a name is printable ASCII without a backslash that is read, typed back and printed
// as its own bytes in the encodings at hand (the server's, the output's): in most of them
// (CP932, EUC-JP, Latin-1, ...) every such name is; nothing to escape then either.
bool IsPlainAsciiName(QByteArrayView bytes, const CTextEncoding& encoding) {
    // Such bytes are valid UTF-8: the automatic decoding reads them as UTF-8, and the
    // automatic encoding sends what is typed in the output's encoding.
    const QByteArray& server = encoding.codeset();
    return !bytes.contains('\\') && ReadsAsAscii(bytes, server) &&
           WritesAsAscii(bytes, encoding.automatic() ? g_output.codeset : server) &&
           WritesAsAscii(bytes, g_output.codeset);
}

} // namespace

QString NameText(QByteArrayView bytes, const CTextEncoding& encoding) {
    if (IsPlainUtf8Name(bytes, encoding))
        return QString::fromUtf8(bytes.data(), bytes.size());
    if (IsPlainAsciiName(bytes, encoding))
        return QString::fromLatin1(bytes.data(), bytes.size());
    const QByteArray decoding = DecodingCodeset(bytes, encoding);
    const QByteArray sending = ArgumentCodeset(encoding);
    const bool utf8Throughout = decoding.isEmpty() && sending.isEmpty() && OutputIsUtf8();
    QString out;
    out.reserve(bytes.size());
    Decode(bytes, decoding, [&](const Piece& p) {
        const QByteArrayView span = bytes.sliced(p.begin, p.length);
        if (!p.decoded) {
            AppendByteEscapes(out, span);
            return;
        }
        // Typed back, the character must give the same bytes; else only its bytes can say it.
        const std::optional<QByteArray> back =
            utf8Throughout ? std::nullopt : EncodeChar(p.c, sending);
        if (!utf8Throughout && (!back || QByteArrayView(*back) != span)) {
            AppendByteEscapes(out, span);
            return;
        }
        if (p.c == '\\')
            out += QLatin1String("\\\\");
        else if (IsControlChar(p.c))
            AppendByteEscapes(out, span);
        else if (IsDirectionOrSeparator(p.c) ||
                 (!OutputIsUtf8() && !EncodeChar(p.c, g_output.codeset)))
            AppendCodePointEscape(out, p.c);
        else
            AppendChar(out, p.c);
    });
    return out;
}

std::optional<QByteArray> NameBytes(QByteArrayView argument, const CTextEncoding& encoding) {
    const bool typed = encoding.automatic(); // characters keep the bytes they were typed as
    const QByteArray sending = ArgumentCodeset(encoding);
    std::vector<Piece> pieces;
    Decode(argument, g_output.codeset, [&](const Piece& p) { pieces.push_back(p); });
    auto at = [&](std::size_t i) -> char16_t {
        return i < pieces.size() && pieces[i].decoded && pieces[i].c < 0x80
                   ? static_cast<char16_t>(pieces[i].c)
                   : 0;
    };
    // The number of `digits` hexadecimal digits from piece i; -1 when they are not there.
    auto hex = [&](std::size_t i, int digits) -> qint64 {
        qint64 value = 0;
        for (int k = 0; k < digits; ++k) {
            const int d = HexValue(at(i + static_cast<std::size_t>(k)));
            if (d < 0)
                return -1;
            value = value * 16 + d;
        }
        return value;
    };
    QByteArray out;
    bool ok = true;
    auto sendChar = [&](char32_t c) {
        const std::optional<QByteArray> bytes = EncodeChar(c, sending);
        ok = ok && bytes.has_value();
        if (bytes)
            out += *bytes;
    };
    for (std::size_t i = 0; i < pieces.size() && ok;) {
        const Piece& p = pieces[i];
        if (at(i) == '\\') {
            const char16_t next = at(i + 1);
            if (next == '\\') {
                sendChar('\\');
                i += 2;
                continue;
            }
            if (next == 'x' && hex(i + 2, 2) >= 0) {
                out += char(hex(i + 2, 2));
                i += 4;
                continue;
            }
            const int digits = next == 'u' ? 4 : next == 'U' ? 8 : 0;
            const qint64 value = digits ? hex(i + 2, digits) : -1;
            if (value >= 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
                sendChar(static_cast<char32_t>(value));
                i += 2 + static_cast<std::size_t>(digits);
                continue;
            }
        }
        if (p.decoded && !typed)
            sendChar(p.c);
        else
            out.append(argument.sliced(p.begin, p.length));
        ++i;
    }
    if (!ok || out.contains('\0'))
        return std::nullopt;
    return out;
}

QString ArgumentText(QByteArrayView argument) {
    return TextSafe(LocalText(argument));
}

Cell NameCell(QByteArrayView bytes, const CTextEncoding& encoding) {
    Cell c;
    c.kind = Cell::kText;
    // The text is the bytes' UTF-8 in every form: nothing to escape or to keep apart.
    if (IsPlainUtf8Name(bytes, encoding)) {
        c.value = QString::fromUtf8(bytes.data(), bytes.size());
        c.json = c.value;
        return c;
    }
    // Also read as themselves in the server's encoding (as the display seam reads them).
    if (IsPlainAsciiName(bytes, encoding)) {
        c.value = QString::fromLatin1(bytes.data(), bytes.size());
        c.json = c.value;
        return c;
    }
    c.value = NameText(bytes, encoding);
    c.json = encoding.Decode(bytes);
    if (c.json.toUtf8() != bytes || c.json.contains(QLatin1Char('\\')))
        c.bytes = bytes.toByteArray();
    return c;
}

} // namespace tesk::stat
