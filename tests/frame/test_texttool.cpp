// The text tables' tool: the check the build runs on every table (the real ones pass, each kind
// of fault fails naming its line), and the exchange with translators through Qt Linguist's .ts
// form, exact in both directions, also on through lconvert to .po and .xlf.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <utility>

#include "qt_print.h"

namespace {

// The code stays -1 unless the tool ended normally. The tests expect exactly 0 or 1 nearly
// everywhere, so a crash cannot pass for a reported fault.
struct ToolRun {
    int code = -1;
    QString errors;
};

// Runs the tool to its end and collects what it wrote to standard error. If it cannot start or
// takes longer than 30 seconds, the untouched result with code -1 comes back.
ToolRun Tool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral(TESK_TEXTTOOL), arguments);
    ToolRun run;
    if (!tool.waitForFinished(30000))
        return run;
    // After a crash exitCode() means nothing, so the exit status is asked first.
    run.code = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    run.errors = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

// Gives a path below the source tree. An empty argument gives the root with its slash, to which a
// caller can append.
QString Source(const char* path) {
    return QStringLiteral(TESK_SOURCE_DIR "/") + QLatin1String(path);
}

// A file that cannot be opened gives a marker instead of an empty array, so a failed comparison
// shows it apart from a file that is really empty.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// GoogleTest makes a new fixture object for each test, so each test has a temporary directory of
// its own, removed with the object. Names such as t.tsv can be used again without one test seeing
// another's file.
class TextTool : public ::testing::Test {
protected:
    // Replaces the file if the name was used before, and returns the path so that the call can
    // stand inside an argument list. The QFile closes on return, which puts the content on disk
    // before the tool starts.
    QString Write(const char* name, const QByteArray& content) {
        const QString path = m_dir.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        return path;
    }
    QTemporaryDir m_dir;
};

// The program sets only. The frame's set is handled apart, since it is checked alone and then
// serves the others as fallback.
const char* const kSets[] = {"teskmgrc", "teskmgru", "teskdiag", "teskcnfg", "teskstat"};

TEST_F(TextTool, EveryTableOfTheSuitePasses) {
    EXPECT_EQ(Tool({"check", Source("res/frame/strings.tsv")}).code, 0);
    for (const char* set : kSets) {
        SCOPED_TRACE(set);
        // Drops the leading "tesk": "teskmgrc" gives "mgrc", and the header is then
        // mgrc/include/tesk/mgrc/texts.h.
        const QString program = QString::fromLatin1(set).mid(4);
        // Both headers are given, so the numbers of the frame and of the program must all be
        // found, either in the program's table or in the frame's as fallback.
        const ToolRun run = Tool({"check", Source("res/") + QLatin1String(set) + "/strings.tsv",
                                  "--fallback", Source("res/frame/strings.tsv"), "--header",
                                  Source("frame/core/include/tesk/frame/texts.h"), "--header",
                                  Source("") + program + "/include/tesk/" + program + "/texts.h"});
        EXPECT_EQ(run.code, 0) << run.errors.toStdString();
    }
}

TEST_F(TextTool, EachFaultFailsTheCheckAndNamesItsLine) {
    const struct {
        const char* name;
        QByteArray table;
        QString fault;
    } cases[] = {
        {"two fields", "# one\n1\tonly English\n",
         "t.tsv:2: expected NUMBER<TAB>ENGLISH<TAB>JAPANESE"},
        {"four fields", "1\ta\tb\tc\n", "t.tsv:1: expected"},
        {"no number", "x\ta\tb\n", "t.tsv:1: expected"},
        {"repeated number", "1\ta\tb\n1\tc\td\n", "t.tsv:2: text 1 repeats"},
        {"no Japanese", "7\tHello\t\n", "t.tsv:1: text 7 has no Japanese"},
        {"no English", "7\t\tこんにちは\n", "t.tsv:1: text 7 has no English"},
        {"placeholder only in English", "8\t%1 of %2\t%1 件\n",
         "t.tsv:1: text 8: placeholders %1 %2 in English but %1 in Japanese"},
        {"placeholder only in Japanese", "8\tdone\t%1 完了\n",
         "t.tsv:1: text 8: placeholders none in English but %1 in Japanese"},
        {"unknown escape", "9\ta\\qb\tc\n", "t.tsv:1: text 9: not UTF-8, or an escape"},
        {"not UTF-8", "9\ta\xE9\tc\n", "t.tsv:1: text 9: not UTF-8"},
        {"a cell beyond the further languages", "# languages: en ja de\n1\ta\tb\tc\td\n",
         "t.tsv:2: expected NUMBER<TAB>ENGLISH<TAB>JAPANESE and at most a cell for each of de"},
        {"placeholder lost in a further language",
         "# languages: en ja de\n8\t%1 of %2\t%2 件中 %1\tvon %2\n",
         "t.tsv:2: text 8: placeholders %1 %2 in English but %2 in de"},
        {"languages line after a text", "1\ta\tb\n# languages: en ja de\n",
         "t.tsv:2: expected one line \"# languages: en ja\""},
        {"languages line without Japanese", "# languages: en de\n", "t.tsv:1: expected one line"},
        {"a further language the programs read as Japanese", "# languages: en ja jp\n",
         "t.tsv:1: expected one line"},
        {"a language twice", "# languages: en ja de fr de\n", "t.tsv:1: expected one line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write("t.tsv", c.table);
        const ToolRun run = Tool({"check", path});
        // Exactly 1, the code for a table with faults; -1 would mean that the tool did not finish.
        EXPECT_EQ(run.code, 1);
        // The path of the directory goes in front, so the message must name the file as it was
        // passed, followed by its line.
        EXPECT_TRUE(run.errors.contains(m_dir.path() + QLatin1Char('/') + c.fault))
            << run.errors.toStdString();
    }
    // Placeholders in another order, or repeated, are the same placeholders.
    EXPECT_EQ(Tool({"check", Write("t.tsv", "8\t%1 of %2, %1\t%2 件中 %1 件目\n")}).code, 0);
}

TEST_F(TextTool, EveryNumberTheCodeNamesMustBeInATable) {
    // A pair named First and Last stands for a whole range: 200 and 203 here require 200, 201, 202
    // and 203. The number in the comment must not be taken for a value.
    const QString header = Write("texts.h", "enum TextId : unsigned {\n"
                                            "    kTextTitle = 57344, // = 5 in a comment is none\n"
                                            "    kTextRowFirst = 200,\n"
                                            "    kTextRowLast = 203,\n"
                                            "    kTextOther = 7000,\n"
                                            "};\n");
    // Leaves out 57344, which only the frame table has, and 202, which no constant names by
    // itself.
    const QString table = Write("t.tsv", "200\ta\tb\n201\ta\tb\n203\ta\tb\n7000\ta\tb\n");
    const QString frame = Write("frame.tsv", "57344\tTitle\t題名\n");
    const ToolRun missing = Tool({"check", table, "--header", header});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.errors.contains("texts.h:2: text 57344 (kTextTitle) is in no table"))
        << missing.errors.toStdString();
    // A gap in a range is reported at the line of its Last constant, the fourth of the header.
    EXPECT_TRUE(missing.errors.contains("texts.h:4: text 202 (kTextRowFirst to kTextRowLast)"))
        << missing.errors.toStdString();
    // The space after the 5 matters: without it the message about text 57344 would match too.
    EXPECT_FALSE(missing.errors.contains("text 5 ")) << missing.errors.toStdString();
    // Each message takes one line, so two line ends mean that nothing else was reported.
    EXPECT_EQ(missing.errors.count('\n'), 2) << missing.errors.toStdString();

    // Writes to the same path, so the variable holding the table's path now leads to the content
    // with 202 filled in.
    Write("t.tsv", "200\ta\tb\n201\ta\tb\n202\ta\tb\n203\ta\tb\n7000\ta\tb\n");
    EXPECT_EQ(Tool({"check", table, "--header", header}).code, 1); // 57344 still missing
    const ToolRun found = Tool({"check", table, "--fallback", frame, "--header", header});
    EXPECT_EQ(found.code, 0) << found.errors.toStdString();
}

// Unchanged translations must give back the same bytes, with the comments and the order of lines,
// which a .ts file does not hold in that form. That is why import also takes the original table.
TEST_F(TextTool, ExportAndImportGiveEveryTableBackExactly) {
    QStringList sets{"frame"};
    for (const char* set : kSets)
        sets << QString::fromLatin1(set);
    for (const QString& set : sets) {
        SCOPED_TRACE(set.toStdString());
        const QString original = Source("res/") + set + "/strings.tsv";
        const QString ts = m_dir.filePath(set + ".ts");
        ASSERT_EQ(Tool({"export", original, ts}).code, 0);
        const QByteArray xml = ReadAll(ts);
        // No language is named in the export, so the file is for Japanese.
        EXPECT_TRUE(
            xml.contains("<TS version=\"2.1\" language=\"ja_JP\" sourcelanguage=\"en_US\">"));
        EXPECT_TRUE(xml.contains("<name>" + set.toUtf8() + "</name>"));
        const QString copy = m_dir.filePath(set + ".tsv");
        // The output option sends the result to a copy. Without it import rewrites the table it
        // was given, which here would be a file of the source tree.
        const ToolRun run = Tool({"import", original, ts, "--output", copy});
        ASSERT_EQ(run.code, 0) << run.errors.toStdString();
        EXPECT_EQ(ReadAll(copy), ReadAll(original));
    }
}

TEST_F(TextTool, ImportTakesTheTranslationsAndNothingElse) {
    // Has a comment above the first two texts and one of each escape (line break, tab, backslash),
    // so the exact comparison below covers them all.
    const QByteArray table = "# Buttons\n"
                             "1\tOK\tOK\n"
                             "# the second\n"
                             "2\tLine one\\nLine two\t一行目\\n二行目\n"
                             "3\tTab\\there \\\\ back\tタブ\\tここ\n";
    const QString path = Write("t.tsv", table);
    const QString ts = m_dir.filePath("t.ts");
    ASSERT_EQ(Tool({"export", path, ts, "--context", "sample"}).code, 0);
    const QByteArray xml = ReadAll(ts);
    EXPECT_TRUE(xml.contains("<message id=\"2\">")) << xml.constData();
    EXPECT_TRUE(xml.contains("<extracomment>the second</extracomment>")) << xml.constData();
    // The table's two characters \n become a real line break in the .ts, so a translator sees the
    // text as it will be shown.
    EXPECT_TRUE(xml.contains("<source>Line one\nLine two</source>")) << xml.constData();

    // A translator changes text 2 (a real line break in the .ts).
    QByteArray edited = xml;
    edited.replace("一行目\n二行目", "1 行目\n2 行目");
    const QString changed = Write("changed.ts", edited);
    // Without an output option the table itself is rewritten.
    ASSERT_EQ(Tool({"import", path, changed}).code, 0);
    QByteArray expected = table;
    // The only difference allowed is in text 2, where the real line break has become the
    // two-character escape again. Texts 1 and 3 and both comments must keep their bytes.
    expected.replace("一行目\\n二行目", "1 行目\\n2 行目");
    EXPECT_EQ(ReadAll(path), expected);

    // A translation of another English text, an unknown number, a translation that loses a
    // placeholder: refused, the table left as it was.
    Write("t.tsv", "1\tOK %1\tOK %1\n");
    // Read once before the loop, since each refused import has to leave this same content behind.
    const QString before = QString::fromUtf8(ReadAll(path));
    // Each .ts is the smallest that shows its fault. In the first, number 1 exists but its source
    // reads "Okay %1" instead of "OK %1", so the number alone is not enough for a translation to
    // be taken.
    const struct {
        const char* name;
        QByteArray ts;
        const char* fault;
    } refused[] = {
        {"other source",
         "<TS><context><name>x</name><message id=\"1\"><source>Okay %1</source>"
         "<translation>了解 %1</translation></message></context></TS>",
         "text 1: the translation is of another English text"},
        {"unknown number",
         "<TS><context><name>x</name><message id=\"9\"><source>OK %1</source>"
         "<translation>x</translation></message></context></TS>",
         "text 9 is not in"},
        {"placeholder lost",
         "<TS><context><name>x</name><message id=\"1\"><source>OK %1</source>"
         "<translation>了解</translation></message></context></TS>",
         "placeholders %1 in English but none in Japanese"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        const ToolRun run = Tool({"import", path, Write("r.ts", r.ts)});
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(run.errors.contains(QLatin1String(r.fault))) << run.errors.toStdString();
        EXPECT_EQ(QString::fromUtf8(ReadAll(path)), before);
    }
}

// A translator adds a language: the export names it, the import makes its column and the
// languages line; texts left untranslated are a warning only, and the round trip is exact.
TEST_F(TextTool, ANewLanguageBecomesAColumn) {
    const QByteArray table = "# Buttons\n"
                             "1\tOK\t了解\n"
                             "2\t%1 of %2\t%2 件中 %1\n"
                             "3\tClose\t閉じる\n";
    const QString path = Write("t.tsv", table);
    const QString ts = m_dir.filePath("de.ts");
    // The table has no column de yet. The export still works and gives all three texts as empty,
    // unfinished translations.
    ASSERT_EQ(Tool({"export", path, ts, "--language", "de"}).code, 0);
    QByteArray xml = ReadAll(ts);
    EXPECT_TRUE(xml.contains("language=\"de\"")) << xml.constData();
    EXPECT_EQ(xml.count("<translation type=\"unfinished\"></translation>"), 3) << xml.constData();

    // The translator does texts 1 and 2; the file's language names the column.
    xml.replace("language=\"de\"", "language=\"de_DE\"");
    for (const auto& [source, translation] :
         {std::pair{"<source>OK</source>", "Gut"},
          std::pair{"<source>%1 of %2</source>", "%1 von %2"}}) {
        // The search starts at the source text, so it finds the empty translation of the same
        // message and not one of an earlier message.
        const qsizetype at =
            xml.indexOf("<translation type=\"unfinished\"></translation>", xml.indexOf(source));
        // indexOf gives -1 when nothing is found, and replacing at that position would make no
        // sense.
        ASSERT_GT(at, 0) << source;
        // The new element has no "unfinished" mark, so the import has a finished translation to
        // take.
        xml.replace(at, qstrlen("<translation type=\"unfinished\"></translation>"),
                    QByteArray("<translation>") + translation + "</translation>");
    }
    const ToolRun imported = Tool({"import", path, Write("done.ts", xml)});
    ASSERT_EQ(imported.code, 0) << imported.errors.toStdString();
    // The languages line goes in after the leading comment and before the first text, the only
    // place where the parser accepts it. Text 3 has no translation and gets an empty cell, which
    // is why its line ends in a tab.
    const QByteArray expected = "# Buttons\n"
                                "# languages: en ja de\n"
                                "1\tOK\t了解\tGut\n"
                                "2\t%1 of %2\t%2 件中 %1\t%1 von %2\n"
                                "3\tClose\t閉じる\t\n";
    EXPECT_EQ(ReadAll(path), expected);

    const ToolRun check = Tool({"check", path});
    // A missing translation into a further language is a warning, so the code stays 0. Missing
    // Japanese is a fault, as the cases of EachFaultFailsTheCheckAndNamesItsLine show.
    EXPECT_EQ(check.code, 0) << check.errors.toStdString();
    EXPECT_TRUE(check.errors.contains("t.tsv: warning: 1 texts not translated into de (English "
                                      "shown): 3"))
        << check.errors.toStdString();

    // Both languages go out and come back exactly; a fourth gets the next column.
    for (const char* language : {"ja", "de"}) {
        SCOPED_TRACE(language);
        ASSERT_EQ(Tool({"export", path, ts, "--language", language}).code, 0);
        // Japanese is complete, so no message is marked. In German only text 3 is open, which
        // gives 1.
        EXPECT_EQ(ReadAll(ts).count("type=\"unfinished\""), language[0] == 'd' ? 1 : 0);
        const QString copy = m_dir.filePath("copy.tsv");
        ASSERT_EQ(Tool({"import", path, ts, "--output", copy}).code, 0);
        // Importing the unfinished text 3 must leave its cell empty and not fill in the English.
        EXPECT_EQ(ReadAll(copy), expected);
    }
    ASSERT_EQ(Tool({"export", path, ts, "--language", "pt_BR"}).code, 0);
    // This import writes into the table itself. The underscore and the hyphen name the same
    // language, and the column is written pt_br.
    ASSERT_EQ(Tool({"import", path, ts, "--language", "pt-BR"}).code, 0);
    EXPECT_TRUE(
        ReadAll(path).startsWith("# Buttons\n# languages: en ja de pt_br\n1\tOK\t了解\tGut\t\n"))
        << ReadAll(path).constData();

    // English is the source, not a translation.
    for (const char* op : {"export", "import"}) {
        SCOPED_TRACE(op);
        const ToolRun english = Tool({op, path, ts, "--language", "en_US"});
        // Only a failure is asked for here, not a particular code; the message below tells that it
        // failed for the right reason.
        EXPECT_NE(english.code, 0);
        EXPECT_TRUE(english.errors.contains("not a language to translate into"))
            << english.errors.toStdString();
    }
}

// lconvert (Qt's) carries the numbers through .po and .xlf and back.
TEST_F(TextTool, TranslatorsReachPoAndXliffThroughLconvert) {
    // With a list of directories findExecutable looks only there. Qt 6's own directory is tried
    // first, and the search path only when that finds nothing.
    QString lconvert = QStandardPaths::findExecutable(QStringLiteral("lconvert"),
                                                      {QStringLiteral("/usr/lib/qt6/bin")});
    if (lconvert.isEmpty())
        lconvert = QStandardPaths::findExecutable(QStringLiteral("lconvert"));
    // The program is optional on a machine, so the test counts as skipped, not failed, when it is
    // missing.
    if (lconvert.isEmpty())
        GTEST_SKIP() << "lconvert is missing (tools/setup.sh installs qt6-l10n-tools)";
    const QString original = Source("res/teskmgru/strings.tsv");
    const QString ts = m_dir.filePath("teskmgru.ts");
    ASSERT_EQ(Tool({"export", original, ts}).code, 0);
    for (const char* format : {"po", "xlf"}) {
        SCOPED_TRACE(format);
        const QString other = m_dir.filePath(QStringLiteral("teskmgru.") + QLatin1String(format));
        const QString back = m_dir.filePath(QStringLiteral("back.ts"));
        // lconvert chooses the formats by the file extensions, so none is named. execute() returns
        // a negative number if the program cannot start or crashes, and comparing with 0 covers
        // that too.
        ASSERT_EQ(QProcess::execute(lconvert, {"-i", ts, "-o", other}), 0);
        ASSERT_EQ(QProcess::execute(lconvert, {"-i", other, "-o", back}), 0);
        const QString copy = m_dir.filePath(QStringLiteral("copy.tsv"));
        // The import works on the file that has been through both conversions. It needs the
        // message numbers and the exact English sources, so a loss of either on the way makes it
        // fail or changes the copy.
        const ToolRun run = Tool({"import", original, back, "--output", copy});
        ASSERT_EQ(run.code, 0) << run.errors.toStdString();
        EXPECT_EQ(ReadAll(copy), ReadAll(original));
    }
}

} // namespace
