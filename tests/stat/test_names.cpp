// teskstat's escape form of names: what it prints for each name of the table and that the
// printed text names the same bytes again; how arguments are read back; the JSON fields.
#include "tesk/stat/names.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <optional>

#include "names_table.h"
#include "qt_print.h"

namespace {

using stat_test::StatName;
using stat_test::StatNames;
using tesk::stat::NameBytes;
using tesk::stat::NameText;

CTextEncoding Named(const char* name) {
    return *CTextEncoding::FromName(QString::fromLatin1(name));
}

QByteArray Bytes(const std::string& s) {
    return QByteArray::fromStdString(s);
}

class Names : public ::testing::Test {
protected:
    void SetUp() override { tesk::stat::ChooseOutputEncoding(); }
    void TearDown() override { SetServerEncoding(CTextEncoding()); }
};

TEST_F(Names, EveryNamePrintedAndReadBack) {
    ASSERT_TRUE(tesk::stat::OutputIsUtf8()) << "the tests run in a UTF-8 locale";
    for (const StatName& row : StatNames()) {
        SCOPED_TRACE(row.label);
        SetServerEncoding(Named(row.encoding));
        const QString shown = NameText(Bytes(row.bytes));
        EXPECT_EQ(shown, QString::fromUtf8(row.shown));
        EXPECT_EQ(NameBytes(shown.toUtf8()), std::optional<QByteArray>(Bytes(row.bytes)));
        // The printed form holds nothing a terminal would act on.
        EXPECT_EQ(tesk::stat::TextSafe(shown), shown);
    }
}

// JSON carries the text the display seam shows, and the exact bytes beside it whenever that
// text is not their UTF-8 or holds a backslash (so that no name depends on reading escapes).
TEST_F(Names, JsonTextAndBytes) {
    for (const StatName& row : StatNames()) {
        SCOPED_TRACE(row.label);
        SetServerEncoding(Named(row.encoding));
        tesk::stat::Table t;
        t.columns = {{QStringLiteral("name"), QStringLiteral("Name"), false}};
        t.rows.append({tesk::stat::NameCell(Bytes(row.bytes))});
        const QByteArray json = tesk::stat::RenderNdjson(t);
        ASSERT_TRUE(QString::fromUtf8(json).toUtf8() == json) << "valid UTF-8";
        const QJsonObject item = QJsonDocument::fromJson(json).object();
        const QString text = ServerText(Bytes(row.bytes));
        EXPECT_EQ(item.value("name").toString(), text);
        const bool exact = text.toUtf8() == Bytes(row.bytes) && !text.contains(QLatin1Char('\\'));
        EXPECT_EQ(item.contains("name_hex"), !exact);
        if (!exact) {
            EXPECT_EQ(item.value("name_hex").toString().toStdString(), stat_test::Hex(row.bytes));
        }
    }
    tesk::stat::Table plain;
    plain.columns = {{QStringLiteral("name"), QStringLiteral("Name"), false}};
    plain.rows.append({tesk::stat::NameCell("alice")});
    EXPECT_EQ(tesk::stat::RenderNdjson(plain),
              QByteArray("{\"command\":\"\",\"name\":\"alice\"}\n"));
}

TEST_F(Names, ArgumentsReadBack) {
    const struct {
        const char* argument;
        const char* encoding;
        std::optional<QByteArray> bytes; // nullopt: refused
    } rows[] = {
        {"plain", "", "plain"},
        {"\\\\", "", "\\"},
        {"\\xe9\\XE9", "", "\xE9\\XE9"}, // hexadecimal digits of either case, x only
        {"\\u00E9", "", "\xC3\xA9"},
        {"\\u00E9", "Latin-1", "\xE9"},
        {"\\U0001F600", "", "\xF0\x9F\x98\x80"},
        {"\u00E9", "Latin-1", "\xE9"},                 // typed text, written in the server's
        {"\u7530\u4E2D", "CP932", "\x93\x63\x92\x86"}, // encoding
        {"\u7530\u4E2D", "Latin-1", std::nullopt},     // which has no bytes for it
        {"\\u7530", "Latin-1", std::nullopt},
        {"bad\xFF", "", "bad\xFF"},        // bytes typed that are no text are kept
        {"bad\xFF", "Latin-1", "bad\xFF"}, // whatever the encoding
        // A backslash that begins no escape stands for itself.
        {"a\\", "", "a\\"},
        {"\\q\\x4\\xZZ\\u12\\U0011FFFF\\uD800", "", "\\q\\x4\\xZZ\\u12\\U0011FFFF\\uD800"},
        {"C:\\dir", "", "C:\\dir"},
        // No name holds a NUL byte.
        {"\\x00", "", std::nullopt},
        {"a\\u0000", "", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.argument + std::string(" / ") + row.encoding);
        EXPECT_EQ(NameBytes(QByteArray(row.argument), Named(row.encoding)), row.bytes);
    }
}

// Hosts and paths are the local system's texts: shown by the automatic encoding, read back
// as they were typed.
TEST_F(Names, HostsAndPaths) {
    SetServerEncoding(Named("CP932"));
    const QByteArray host("h\xE9st\\1");
    EXPECT_EQ(NameText(host, CTextEncoding()), QStringLiteral("h\\xE9st\\\\1"));
    EXPECT_EQ(NameBytes(NameText(host, CTextEncoding()).toUtf8(), CTextEncoding()), host);
    EXPECT_EQ(tesk::stat::ArgumentText("conf\xFF\x1B"), QStringLiteral("conf\\xFF\\x1B"));
}

} // namespace
