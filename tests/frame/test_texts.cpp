// Text tables: the file format, the loader's order of sets, and every shipped set
// complete in both languages.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "frame_test.h"
#include "tesk/frame/texts.h"

namespace {

// Three text lines give two entries, because the map is keyed by number and 8 stands twice. A
// comment or a blank line yields no entry.
TEST(TextTable, ParsesEscapesCommentsAndBlankLines) {
    // Two levels of escaping meet here. "\t" is a real tab that parts the columns, while "\\n"
    // reaches the parser as a backslash and an n, which it must turn into a line break. One line
    // ends in "\r\n" and the last has no line end at all.
    const QByteArray data = "# a comment\n"
                            "\n"
                            "7\tTwo\\nlines\\tand a \\\\ slash\t二行\\n目\r\n"
                            "8\tLast line without end\t最後\n"
                            "8\tRepeated number wins\t後勝ち";
    QMap<unsigned, TextEntry> table;
    QString error;
    ASSERT_TRUE(ParseTextTable(data, &table, &error)) << error.toStdString();
    ASSERT_EQ(table.size(), 2);
    EXPECT_EQ(table[7].english, QStringLiteral("Two\nlines\tand a \\ slash"));
    EXPECT_EQ(table[7].japanese, QStringLiteral("二行\n目"));
    EXPECT_EQ(table[8].english, QStringLiteral("Repeated number wins"));
}

TEST(TextTable, RejectsMalformedLines) {
    const char* bad[] = {
        "12\tonly english\n",       // no Japanese column
        "x1\tenglish\tjapanese\n",  // not a number
        "\tenglish\tjapanese\n",    // empty number
        "13\tbad \\q escape\tja\n", // unknown escape
        "14\tdangling\\\tja\n",     // escape cut by the tab
        "15\ta\tb\tc\n",            // a fourth column
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        QMap<unsigned, TextEntry> table;
        QString error;
        EXPECT_FALSE(ParseTextTable(QByteArray("1\tok\tok\n") + line, &table, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("line 2"))) << error.toStdString();
        EXPECT_TRUE(table.contains(1)); // what came before stays
    }
}

TEST(TextTable, FurtherLanguagesAreColumnsNamedBeforeTheFirstText) {
    // The second case also shows that the languages line allows extra spaces and capitals, and
    // that a short row is accepted when only the further language's cell is missing.
    const struct {
        const char* name;
        QByteArray data;
        bool ok;
    } cases[] = {
        {"a cell for the further language", "# languages: en ja de\n1\ta\tb\tc\n", true},
        {"its cell missing or empty", "#  languages:  EN ja de\n1\ta\tb\n2\ta\tb\t\n", true},
        {"a cell too many", "# languages: en ja de\n1\ta\tb\tc\td\n", false},
        {"no languages line", "1\ta\tb\tc\n", false},
        {"the line after the first text", "1\ta\tb\n# languages: en ja de\n2\ta\tb\tc\n", false},
        {"not beginning en ja", "# languages: en de\n1\ta\tb\n", false},
        {"a bad escape in the cell", "# languages: en ja de\n1\ta\tb\tc\\q\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMap<unsigned, TextEntry> table;
        EXPECT_EQ(ParseTextTable(c.data, &table), c.ok);
    }
}

// Every shipped set: parses, both languages present, placeholders kept.
TEST(TextSets, EveryTextHasBothLanguagesAndItsPlaceholders) {
    const QDir res(QStringLiteral(TESK_SOURCE_DIR "/res"));
    const QStringList sets = res.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Guards against a wrong source path, for which the list would be empty and the loop below
    // would check nothing.
    ASSERT_TRUE(sets.contains(QStringLiteral("frame")));
    static const QRegularExpression placeholder(QStringLiteral("%(\\d+)"));
    int checked = 0;
    for (const QString& set : sets) {
        QFile file(res.filePath(set + QStringLiteral("/strings.tsv")));
        // A directory under res without a strings.tsv is no text set and is passed over.
        if (!file.exists())
            continue;
        SCOPED_TRACE(set.toStdString());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QMap<unsigned, TextEntry> table;
        QString error;
        ASSERT_TRUE(ParseTextTable(file.readAll(), &table, &error)) << error.toStdString();
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            SCOPED_TRACE(it.key());
            EXPECT_FALSE(it->english.trimmed().isEmpty());
            EXPECT_FALSE(it->japanese.trimmed().isEmpty());
            // This goes from English to Japanese: each %n found in the English text is looked up
            // in the Japanese one, in whatever position it stands there.
            auto found = placeholder.globalMatch(it->english);
            while (found.hasNext()) {
                const QString p = found.next().captured(0);
                // %1 must not be satisfied by %10.
                const QRegularExpression exact(QRegularExpression::escape(p) +
                                               QStringLiteral("(?!\\d)"));
                EXPECT_TRUE(it->japanese.contains(exact))
                    << p.toStdString() << " missing in Japanese";
            }
        }
        ++checked;
    }
    // Without this count the test would pass even if every directory had been skipped.
    EXPECT_GE(checked, 1);
}

// The program set and the language are shared state that stays as last set, so the test chooses
// both before it loads anything and goes back to English at the end.
TEST(LoadText, ProgramSetOverFrameSetInTheChosenLanguage) {
    FrameTestApp();
    SetProgramTextSet(QStringLiteral("fixture"));
    SetTextLanguage(false);
    EXPECT_EQ(LoadText(104), QStringLiteral("Sockets are fine here.")); // program set wins
    EXPECT_EQ(LoadText(kTextInvalidPassword), QStringLiteral("Invalid password.")); // frame set
    // QString::arg fills the lowest-numbered placeholder left, not the first in the text. So 3
    // goes in before 9 in both languages, although the Japanese sentence below shows the 9 first.
    EXPECT_EQ(LoadText(61000).arg(3).arg(9), QStringLiteral("Only in the program set: 3 of 9"));
    // An unknown number gives an empty string, and HasText tells whether a text exists.
    EXPECT_TRUE(LoadText(59999).isEmpty());
    EXPECT_FALSE(HasText(59999));

    SetTextLanguage(true);
    EXPECT_EQ(LoadText(kTextInvalidPassword), QStringLiteral("パスワードが正しくありません。"));
    EXPECT_EQ(LoadText(61000).arg(3).arg(9), QStringLiteral("9 件中 3 件目（プログラム側のみ）"));
    EXPECT_EQ(LoadText(kTextTitle), QStringLiteral("フレーム試験ユーティリティ"));

    // Without a program set only the frame's texts remain.
    SetProgramTextSet(QString());
    // The same number gave the program set's sentence above. Japanese is still chosen here, so the
    // frame's own text comes out in Japanese.
    EXPECT_EQ(LoadText(104), QStringLiteral("Windows ソケットを初期化できません。"));
    EXPECT_FALSE(HasText(kTextTitle));
    SetTextLanguage(false);
}

TEST(LoadText, AFurtherLanguageFallsBackToEnglishTextByText) {
    FrameTestApp();
    SetProgramTextSet(QStringLiteral("trilingual"));
    EXPECT_EQ(TextLanguages(), (QStringList{"en", "ja", "de"}));
    // The code is given in capitals and reads back in lower case.
    SetTextLanguageCode(QStringLiteral("DE"));
    EXPECT_EQ(TextLanguageCode(), QStringLiteral("de"));
    EXPECT_FALSE(TextLanguageIsJapanese());
    EXPECT_EQ(LoadText(kTextTitle), QStringLiteral("Dreisprachentest"));
    EXPECT_EQ(LoadText(61000).arg(3).arg(9), QStringLiteral("Nur im Programmsatz: 3 von 9"));
    EXPECT_EQ(LoadText(61001), QStringLiteral("Not translated yet"));               // no cell
    EXPECT_EQ(LoadText(61002), QStringLiteral("An empty cell"));                    // an empty cell
    EXPECT_EQ(LoadText(kTextInvalidPassword), QStringLiteral("Invalid password.")); // no column

    // The other languages read the same lines as ever.
    SetTextLanguage(true);
    EXPECT_EQ(LoadText(kTextTitle), QStringLiteral("三言語試験"));
    EXPECT_EQ(LoadText(61002), QStringLiteral("空のセル"));
    // An unknown code is no error: the texts come out in English.
    SetTextLanguageCode(QStringLiteral("fr")); // a language no table has
    EXPECT_EQ(LoadText(kTextTitle), QStringLiteral("Three Languages Test"));
    SetProgramTextSet(QStringLiteral("fixture"));
    // The list of languages follows the program set, so de is gone once the set without it is
    // chosen.
    EXPECT_EQ(TextLanguages(), (QStringList{"en", "ja"}));
    SetTextLanguage(false);
}

} // namespace
