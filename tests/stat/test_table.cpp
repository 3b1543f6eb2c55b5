// The three renderings of a result table, fed names a hostile or careless server could
// send: they must never break the CSV fields, the JSON document or the terminal.
#include "tesk/stat/table.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

using tesk::stat::Cell;
using tesk::stat::Table;

// Texts that need care somewhere: quote, comma, backslash, control characters, the
// JavaScript line separators, wide characters and surrounding blanks.
const QString kNasty[] = {
    QStringLiteral("plain"),
    QStringLiteral("Evil, \"Inc\""),
    QStringLiteral("back\\slash"),
    QStringLiteral("tab\there"),
    QStringLiteral("line\nbreak\r"),
    QString::fromUtf8("esc\x1b[31mred\x7f"),
    QString::fromUtf16(u"sep\u2028\u2029"),
    QString::fromUtf8("製図スタジオ"),
    QStringLiteral(" padded "),
    QString(),
};

Table NastyTable() {
    Table t;
    t.command = QStringLiteral("users");
    t.context = {{QStringLiteral("user"), Cell::Text(QStringLiteral("a\"b"))}};
    t.columns = {{QStringLiteral("name"), QStringLiteral("Name"), false},
                 {QStringLiteral("n"), QStringLiteral("N"), true},
                 {QStringLiteral("ok"), QStringLiteral("OK"), false},
                 {QStringLiteral("none"), QStringLiteral("None"), false}};
    for (const QString& s : kNasty)
        t.rows.append({Cell::Text(s), Cell::Number(-42), Cell::Bool(true, QStringLiteral("yes")),
                       Cell::Null()});
    return t;
}

// A strict reader of RFC 4180 fields with LF or CRLF record ends.
QList<QStringList> ParseCsv(const QString& text) {
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            EXPECT_TRUE(field.isEmpty()) << "quote inside an unquoted field";
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            record << field;
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            record << field;
            field.clear();
            records << record;
            record.clear();
        } else {
            EXPECT_NE(c, QLatin1Char('\r')) << "bare CR outside quotes";
            field += c;
        }
    }
    EXPECT_FALSE(quoted);
    EXPECT_TRUE(record.isEmpty() && field.isEmpty()) << "last record not ended";
    return records;
}

TEST(Rendering, JsonCarriesEveryTextExactly) {
    const QByteArray json = tesk::stat::RenderJson(NastyTable());
    QJsonParseError e{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &e);
    ASSERT_EQ(e.error, QJsonParseError::NoError) << json.toStdString();
    const QJsonObject o = doc.object();
    EXPECT_EQ(o.value("command").toString(), QStringLiteral("users"));
    EXPECT_EQ(o.value("user").toString(), QStringLiteral("a\"b"));
    const QJsonArray items = o.value("items").toArray();
    ASSERT_EQ(items.size(), std::size(kNasty));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonObject item = items[i].toObject();
        EXPECT_EQ(item.value("name").toString(), kNasty[i]);
        EXPECT_EQ(item.value("n").toInteger(), -42);
        EXPECT_TRUE(item.value("ok").isBool() && item.value("ok").toBool());
        EXPECT_TRUE(item.value("none").isNull());
    }
    // No raw control character or line separator reaches the document.
    for (char c : json)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
    EXPECT_FALSE(QString::fromUtf8(json).contains(QChar(0x2028)));
    // An empty list is still a document with an empty array.
    Table empty;
    empty.command = QStringLiteral("apps");
    const QJsonDocument e2 = QJsonDocument::fromJson(tesk::stat::RenderJson(empty));
    EXPECT_TRUE(e2.object().value("items").isArray());
    EXPECT_TRUE(e2.object().value("items").toArray().isEmpty());
}

TEST(Rendering, CsvRoundTripsEveryText) {
    const QList<QStringList> records =
        ParseCsv(QString::fromUtf8(tesk::stat::RenderCsv(NastyTable())));
    ASSERT_EQ(records.size(), std::size(kNasty) + 1);
    EXPECT_EQ(records[0], (QStringList{"name", "n", "ok", "none"}));
    for (qsizetype i = 0; i < std::ssize(kNasty); ++i)
        EXPECT_EQ(records[i + 1], (QStringList{kNasty[i], "-42", "true", ""}));
    EXPECT_EQ(tesk::stat::CsvField(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_EQ(tesk::stat::CsvField(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
}

TEST(Rendering, TextTableAlignsAndShowsControlsVisibly) {
    Table t;
    t.columns = {{"name", "Name", false}, {"n", "N", true}};
    t.rows.append({Cell::Text(QString::fromUtf8("製図")), Cell::Number(5)});
    t.rows.append({Cell::Text(QString::fromUtf8("ab\x1b[2J")), Cell::Number(12345)});
    t.rows.append({Cell::Null(QStringLiteral("-")), Cell::Number(0)});
    const QString text = QString::fromUtf8(tesk::stat::RenderText(t));
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5); // heading, three rows, the final line end
    // Widths 9 (the escaped text) and 5; two wide characters take four columns.
    EXPECT_EQ(lines[0].toStdString(), "Name" + std::string(11, ' ') + "N");
    EXPECT_EQ(lines[1].toStdString(), "製図" + std::string(11, ' ') + "5");
    EXPECT_EQ(lines[2].toStdString(), "ab\\x1B[2J  12345");
    EXPECT_EQ(lines[3].toStdString(), "-" + std::string(14, ' ') + "0");
    EXPECT_FALSE(text.contains(QChar(0x1b)));
    EXPECT_EQ(tesk::stat::DisplayWidth(QString::fromUtf8("ライセンスab")), 12);
}

} // namespace
