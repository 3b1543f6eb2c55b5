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

// Texts that need care somewhere: quote, comma, backslash, control characters (C0, DEL, C1),
// the JavaScript line separators, direction overrides, wide characters and surrounding blanks.
const QString kNasty[] = {
    QStringLiteral("plain"),
    QStringLiteral("Evil, \"Inc\""),
    QStringLiteral("back\\slash"),
    QStringLiteral("tab\there"),
    QStringLiteral("line\nbreak\r"),
    QString::fromUtf8("esc\x1b[31mred\x7f"),
    QString::fromUtf16(u"sep\u2028\u2029"),
    QString::fromUtf16(u"c1\u009b31m\u0085nel"),
    QString::fromUtf16(u"\u202Etxt.exe\u2066iso\u2069\u200F"),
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
    // No raw control character, line separator or direction character reaches the document.
    for (char c : json)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
    for (char16_t c : {u'\u007f', u'\u009b', u'\u0085', u'\u2028', u'\u202e', u'\u2066', u'\u200f'})
        EXPECT_FALSE(QString::fromUtf8(json).contains(QChar(c))) << int(c);
    // An empty list is still a document with an empty array.
    Table empty;
    empty.command = QStringLiteral("apps");
    const QJsonDocument e2 = QJsonDocument::fromJson(tesk::stat::RenderJson(empty));
    EXPECT_TRUE(e2.object().value("items").isArray());
    EXPECT_TRUE(e2.object().value("items").toArray().isEmpty());
}

// CSV keeps every text whole in its field; control and direction characters reach it only
// in the visible form of the text table, so no field holds a line end or a terminal command.
// NDJSON: one object a line with the command and the context beside each row's fields; the
// JSON document and NDJSON carry a failure as "error" (and the document then has no items).
TEST(Rendering, NdjsonLinesAndErrorObjects) {
    Table t = NastyTable();
    t.hasProblem = true;
    t.problem = {QStringLiteral("refused"), QStringLiteral("teskstat: ERROR: no"), 1, 503, 0};
    const QList<QByteArray> lines = tesk::stat::RenderNdjson(t).split('\n');
    ASSERT_EQ(lines.size(), std::ssize(kNasty) + 2); // rows, the error, the final line end
    EXPECT_TRUE(lines.back().isEmpty());
    for (qsizetype i = 0; i < std::ssize(kNasty); ++i) {
        const QJsonObject o = QJsonDocument::fromJson(lines[i]).object();
        EXPECT_EQ(o.value("command").toString(), QStringLiteral("users"));
        EXPECT_EQ(o.value("user").toString(), QStringLiteral("a\"b"));
        EXPECT_EQ(o.value("name").toString(), kNasty[i]);
        EXPECT_TRUE(o.value("none").isNull());
    }
    const QJsonObject error =
        QJsonDocument::fromJson(lines[std::ssize(kNasty)]).object().value("error").toObject();
    EXPECT_EQ(error, (QJsonObject{{"kind", "refused"},
                                  {"message", "teskstat: ERROR: no"},
                                  {"exit_code", 1},
                                  {"status", 503},
                                  {"code", QJsonValue::Null}}));

    Table failed;
    failed.command = QStringLiteral("apps");
    failed.hasItems = false;
    failed.hasProblem = true;
    failed.problem = {QStringLiteral("no_session"), QStringLiteral("x"), 2, 0, -17};
    const QJsonObject doc = QJsonDocument::fromJson(tesk::stat::RenderJson(failed)).object();
    EXPECT_EQ(doc.keys(), (QStringList{"command", "error"}));
    EXPECT_EQ(doc.value("error").toObject().value("code").toInteger(), -17);
    EXPECT_TRUE(tesk::stat::RenderNdjson(Table{}).isEmpty()); // nothing listed: no line
}

TEST(Rendering, CsvNeutralisesControlsAndKeepsEveryField) {
    const QString csv = QString::fromUtf8(tesk::stat::RenderCsv(NastyTable()));
    const QList<QStringList> records = ParseCsv(csv);
    ASSERT_EQ(records.size(), std::size(kNasty) + 1);
    EXPECT_EQ(records[0], (QStringList{"name", "n", "ok", "none"}));
    for (qsizetype i = 0; i < std::ssize(kNasty); ++i)
        EXPECT_EQ(records[i + 1],
                  (QStringList{tesk::stat::TextSafe(kNasty[i]), "-42", "true", ""}));
    for (char32_t c : csv.toUcs4())
        EXPECT_TRUE(c == U'\n' || (c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0) &&
                                   c != 0x2028 && c != 0x2029 && (c < 0x202A || c > 0x202E) &&
                                   (c < 0x2066 || c > 0x2069) && c != 0x200E && c != 0x200F))
            << static_cast<unsigned>(c);
    EXPECT_EQ(csv.count(QLatin1Char('\n')), records.size()); // one line per record
    EXPECT_EQ(tesk::stat::CsvField(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_EQ(tesk::stat::CsvField(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
}

TEST(Rendering, TextSafeShowsControlAndDirectionCharacters) {
    const struct {
        const char16_t* text;
        const char* shown;
    } rows[] = {
        {u"a\x1b[2Jb", "a\\x1B[2Jb"},
        {u"tab\tcr\rlf\n", "tab\\x09cr\\x0Dlf\\x0A"},
        {u"del\u007f", "del\\x7F"},
        {u"csi\u009b", "csi\\x9B"},
        {u"\u202Eevil", "\\u202Eevil"},
        {u"lrm\u200Erlm\u200F", "lrm\\u200Erlm\\u200F"},
        {u"\u2066iso\u2069", "\\u2066iso\\u2069"},
        {u"alm\u061C", "alm\\u061C"},
        {u"\u2028\u2029", "\\u2028\\u2029"},
        {u"製図 plain", "製図 plain"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shown);
        EXPECT_EQ(tesk::stat::TextSafe(QString::fromUtf16(row.text)).toStdString(), row.shown);
    }
}

TEST(Rendering, TextTableAlignsAndShowsControlsVisibly) {
    Table t;
    t.columns = {{"name", "Name", false}, {"n", "N", true}};
    t.rows.append({Cell::Text(QString::fromUtf8("製図")), Cell::Number(5)});
    t.rows.append({Cell::Text(QString::fromUtf8("ab\x1b[2J")), Cell::Number(12345)});
    t.rows.append({Cell::Text(QString::fromUtf16(u"\u202Eab")), Cell::Number(7)});
    t.rows.append({Cell::Null(QStringLiteral("-")), Cell::Number(0)});
    const QString text = QString::fromUtf8(tesk::stat::RenderText(t));
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 6); // heading, four rows, the final line end
    // Widths 9 (the escaped text) and 5; two wide characters take four columns.
    EXPECT_EQ(lines[0].toStdString(), "Name" + std::string(11, ' ') + "N");
    EXPECT_EQ(lines[1].toStdString(), "製図" + std::string(11, ' ') + "5");
    EXPECT_EQ(lines[2].toStdString(), "ab\\x1B[2J  12345");
    EXPECT_EQ(lines[3].toStdString(), "\\u202Eab" + std::string(7, ' ') + "7");
    EXPECT_EQ(lines[4].toStdString(), "-" + std::string(14, ' ') + "0");
    EXPECT_FALSE(text.contains(QChar(0x1b)));
    EXPECT_FALSE(text.contains(QChar(0x202E)));
    EXPECT_EQ(tesk::stat::DisplayWidth(QString::fromUtf8("ライセンスab")), 12);
}

} // namespace
