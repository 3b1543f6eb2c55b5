// The display seam: bytes shown in the server's text encoding, undecodable bytes visible as
// \xHH, typed text written back in that encoding, and how the setting is chosen.
#include <gtest/gtest.h>

#include "qt_print.h"
#include "tesk/frame/encoding.h"

namespace {

CTextEncoding Named(const char* name) {
    const std::optional<CTextEncoding> encoding =
        CTextEncoding::FromName(QString::fromLatin1(name));
    EXPECT_TRUE(encoding.has_value()) << name;
    return encoding.value_or(CTextEncoding());
}

TEST(TextEncoding, DecodesEachEncodingAndShowsBadBytesAsEscapes) {
    const struct {
        const char* encoding;
        QByteArray bytes;
        QString shown;
    } rows[] = {
        {"Latin-1", "J\xE9r\xF4me", QStringLiteral("J\u00E9r\u00F4me")},
        // 0x5C as the second byte of a CP932 character is no backslash.
        {"CP932", "\x95\x5C\x96\xEC", QStringLiteral("\u8868\u91CE")},
        {"Shift_JIS", "\x93\x63\x92\x86", QStringLiteral("\u7530\u4E2D")},
        // A lone lead byte at the end, a byte no CP932 character starts with.
        {"CP932", "a\x93", QStringLiteral("a\\x93")},
        {"CP932", "\xA0z", QStringLiteral("\\xA0z")},
        {"EUC-JP", "\xCE\xEB\xCC\xDA", QStringLiteral("\u9234\u6728")},
        {"EUC-JP",
         "\xCE"
         "A",
         QStringLiteral("\\xCEA")},
        {"UTF-8", "caf\xC3\xA9", QStringLiteral("caf\u00E9")},
        // Overlong, surrogate, beyond U+10FFFF, cut short, stray continuation byte.
        {"UTF-8", "\xC0\xAF|\xED\xA0\x80|\xF4\x90\x80\x80|\xE2\x82|\x80",
         QStringLiteral("\\xC0\\xAF|\\xED\\xA0\\x80|\\xF4\\x90\\x80\\x80|\\xE2\\x82|\\x80")},
        // Valid UTF-8 shows as UTF-8; other bytes in the locale's encoding (UTF-8 or ASCII
        // in the test runs), where they do not decode.
        {"auto", "\xE7\x94\xB0", QStringLiteral("\u7530")},
        {"auto",
         "bad\xFF\xFE"
         "name",
         QStringLiteral("bad\\xFF\\xFEname")},
        // ASCII as each encoding reads it: CP932 and ISO-2022-JP as ASCII, the C library's
        // Shift_JIS 5C and 7E as the yen sign and the overline; control bytes as themselves.
        {"CP932", "user 01~\\", QStringLiteral("user 01~\\")},
        {"CSSHIFTJIS", "a\\b~c", QStringLiteral("a\u00A5b\u203Ec")},
        {"CP932", "tab\tx\x7F", QStringLiteral("tab\tx\x7F")},
        {"ISO-2022-JP", "plain", QStringLiteral("plain")},
        {"ISO-2022-JP", "\x1B$BED\x1B(B", QStringLiteral("\u7530")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.encoding) + " " + row.bytes.toHex().toStdString());
        EXPECT_EQ(Named(row.encoding).Decode(row.bytes), row.shown);
    }
}

TEST(TextEncoding, EncodesTypedTextOrRefusesWhatTheEncodingCannotHold) {
    const struct {
        const char* encoding;
        QString typed;
        std::optional<QByteArray> bytes;
    } rows[] = {
        {"CP932", QStringLiteral("\u8868\u91CE"), QByteArray("\x95\x5C\x96\xEC")},
        {"EUC-JP", QStringLiteral("\u9234\u6728"), QByteArray("\xCE\xEB\xCC\xDA")},
        {"Latin-1", QStringLiteral("J\u00E9r\u00F4me"), QByteArray("J\xE9r\xF4me")},
        {"Latin-1", QStringLiteral("\u7530\u4E2D"), std::nullopt},
        {"CP932", QStringLiteral("caf\u00E9\u20AC"), std::nullopt},
        {"auto", QStringLiteral("\u7530\u4E2D"), QByteArray("\xE7\x94\xB0\xE4\xB8\xAD")},
        // A stateful encoding ends in its initial shift state.
        {"ISO-2022-JP", QStringLiteral("\u7530"), QByteArray("\x1B$BED\x1B(B")},
        // ASCII as each encoding writes it.
        {"CP932", QStringLiteral("user 01~\\"), QByteArray("user 01~\\")},
        {"CSSHIFTJIS", QStringLiteral("a\u00A5b\u203E"), QByteArray("a\\b~")},
        {"UTF-7", QStringLiteral("a+b"), QByteArray("a+-b")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.encoding) + " " + row.typed.toStdString());
        EXPECT_EQ(Named(row.encoding).Encode(row.typed), row.bytes);
    }
}

// Which ASCII needs no converter: bytes every encoding named reads (or writes) as the same
// characters, from its initial state.
TEST(TextEncoding, AsciiThatReadsAndWritesAsItself) {
    const struct {
        const char* codeset;
        const char* bytes;
        bool reads, writes;
    } rows[] = {
        {"", "any ~ \\ text", true, true},
        {"UTF-8", "any ~ \\ text", true, true},
        {"CP932", "any ~ \\ text", true, true},
        {"CP932", "tab\t", false, false},
        {"CP932", "caf\xE9", false, false},
        {"SHIFT_JIS", "user 01", true, true},
        {"SHIFT_JIS", "a~", false, true}, // reads 7E as U+203E, writes U+007E as 7E
        {"SHIFT_JIS", "a\\", false, true},
        // UTF-7 reads "+" as the start of a run of base64 (and refuses "\\"): none of its
        // reading is taken as ASCII; it writes "+" as "+-", the letters as themselves.
        {"UTF-7", "ab", false, true},
        {"UTF-7", "a+b", false, false},
        {"UTF-16LE", "ab", false, false},
        {"no such codeset", "ab", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.codeset) + " " + row.bytes);
        EXPECT_EQ(ReadsAsAscii(row.bytes, row.codeset), row.reads);
        EXPECT_EQ(WritesAsAscii(row.bytes, row.codeset), row.writes);
    }
}

TEST(TextEncoding, NamesOfTheSetting) {
    const struct {
        const char* value;
        const char* name; // null: no converter knows it
    } rows[] = {
        {"", "auto"},
        {"Auto", "auto"},
        {"utf8", "UTF-8"},
        {"Shift_JIS", "CP932"},
        {"sjis", "CP932"},
        {"windows-31j", "CP932"},
        {"euc-jp", "EUC-JP"},
        {"Latin-1", "ISO-8859-1"},
        {"ISO-8859-15", "ISO-8859-15"},
        {"no-such-set", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        const auto encoding = CTextEncoding::FromName(QString::fromLatin1(row.value));
        ASSERT_EQ(encoding.has_value(), row.name != nullptr);
        if (encoding) {
            EXPECT_EQ(encoding->name(), QString::fromLatin1(row.name));
        }
    }
}

// The environment variable wins over the per-user setting; a value nothing knows is passed
// over.
TEST(TextEncoding, ChoiceOfTheServerEncoding) {
    const struct {
        const char* variable; // null: unset
        const char* setting;
        const char* chosen;
    } rows[] = {
        {nullptr, "", "auto"},    {nullptr, "EUC-JP", "EUC-JP"},      {"CP932", "EUC-JP", "CP932"},
        {"", "EUC-JP", "EUC-JP"}, {"bogus", "Latin-1", "ISO-8859-1"}, {"bogus", "bogus", "auto"},
    };
    const QByteArray saved = qgetenv(kServerEncodingVariable);
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.variable ? row.variable : "(unset)") + " / " + row.setting);
        if (row.variable)
            qputenv(kServerEncodingVariable, row.variable);
        else
            qunsetenv(kServerEncodingVariable);
        EXPECT_EQ(ChooseServerEncoding(QString::fromLatin1(row.setting)).name(),
                  QString::fromLatin1(row.chosen));
    }
    qputenv(kServerEncodingVariable, saved);

    SetServerEncoding(Named("CP932"));
    EXPECT_EQ(ServerText("\x93\x63\x92\x86"), QStringLiteral("\u7530\u4E2D"));
    EXPECT_EQ(ServerBytes(QStringLiteral("\u7530\u4E2D")), QByteArray("\x93\x63\x92\x86"));
    // Paths and command-line arguments do not follow the server's encoding.
    EXPECT_EQ(LocalText("/tmp/\x93\x63"), QStringLiteral("/tmp/\\x93c"));
    SetServerEncoding(CTextEncoding());
}

} // namespace
