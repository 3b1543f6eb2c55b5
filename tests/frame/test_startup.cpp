// Start-up: language choice, instance guard, settings store and the start sequence.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGlyphRun>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextLayout>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <utility>

#include "frame_test.h"
#include "tesk/frame/infooptions.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/settings.h"
#include "tesk/frame/texts.h"
#include "tesk/frame/toolapp.h"

namespace {

// Follows a program from its environment to its first window: the language is chosen and applied,
// the instance guard is taken, the program prepares itself, and its settings are read and written.
// Environment variables, the text set and the text language are shared by the whole process, so a
// test that changes them has to put them back for the ones after it. CTestApp records how far a
// start came, which shows that a refused or failed guard ends it before the preparation.
void SetOrUnset(const char* name, const char* value) {
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

struct LanguageCase {
    const char* name;
    const char* program; // TESKMGRC_LANGUAGE (null: unset)
    const char* global;  // VX_GLOBAL_LANGUAGE (null: unset)
    // Decides when neither variable gives a known word.
    std::uint16_t userDefault;
    int choice;
};

TEST(Language, ChoiceFromTheEnvironment) {
    const LanguageCase cases[] = {
        {"capitals JA", "JA", nullptr, kLangIdEnglish, kLanguageJapanese},
        {"mixed case Us", "Us", nullptr, kLangIdJapanese, kLanguageEnglish},
        {"japan", "japan", nullptr, kLangIdEnglish, kLanguageJapanese},
        {"jp", "jp", "english", kLangIdEnglish, kLanguageJapanese},
        {"ENGLISH", "ENGLISH", "ja", kLangIdJapanese, kLanguageEnglish},
        {"en", "en", nullptr, kLangIdJapanese, kLanguageEnglish},
        // An unknown word in the program's variable does not consult the global one.
        {"fr ignores global, user English", "fr", "japanese", kLangIdEnglish, kLanguageEnglish},
        {"fr ignores global, user Japanese", "fr", "english", kLangIdJapanese, kLanguageJapanese},
        // Empty counts as unset: the global variable decides.
        {"empty program variable", "", "japanese", kLangIdEnglish, kLanguageJapanese},
        {"unset program variable", nullptr, "US", kLangIdJapanese, kLanguageEnglish},
        {"nothing set, user Japanese", nullptr, nullptr, kLangIdJapanese, kLanguageJapanese},
        {"nothing set, user English", "", "", kLangIdEnglish, kLanguageEnglish},
        {"no trimming", " ja", nullptr, kLangIdEnglish, kLanguageEnglish},
    };
    // The order of the rows' sources is program variable, global variable, user default. With
    // "fr", "japanese" and an English user the result is English: the first variable is set, so
    // the second is not read, and its unknown word leaves the choice to the user default.
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetOrUnset("TESKMGRC_LANGUAGE", c.program);
        SetOrUnset("VX_GLOBAL_LANGUAGE", c.global);
        const LanguageRecord r = ChooseLanguage("TESKMGRC_LANGUAGE", c.userDefault);
        EXPECT_EQ(r.choice, c.choice);
        const bool ja = c.choice == kLanguageJapanese;
        EXPECT_EQ(r.langId, ja ? kLangIdJapanese : kLangIdEnglish);
        EXPECT_EQ(r.codePage, 0x04B0);
        EXPECT_EQ(r.localeName, ja ? QStringLiteral("japanese") : QStringLiteral("english"));
        // The name is the language identifier followed by the code page, four hexadecimal digits
        // each, so 0x04B0 gives the last four of both names.
        EXPECT_EQ(r.VersionTableName(),
                  ja ? QStringLiteral("041104B0") : QStringLiteral("040904B0"));
    }
    ::unsetenv("TESKMGRC_LANGUAGE");
    ::unsetenv("VX_GLOBAL_LANGUAGE");
}

// A further language of the tables, through either variable or the locale; every word of
// English or Japanese keeps its meaning, and a locale name never chooses those two.
TEST(Language, AFurtherLanguageOfTheTables) {
    FrameTestApp();
    // Has to come before the choice: a further language counts only if the current text set has a
    // column for it, and this set has German.
    SetProgramTextSet(QStringLiteral("trilingual"));
    const struct {
        const char* name;
        const char* program;
        const char* global;
        std::uint16_t userDefault;
        const char* locale;
        const char* code;
    } cases[] = {
        {"code", "de", nullptr, kLangIdJapanese, "ja_JP", "de"},
        {"capitals", "DE", "ja", kLangIdEnglish, "C", "de"},
        {"locale name", "de_DE.UTF-8", nullptr, kLangIdEnglish, "C", "de"},
        {"with a modifier", "de-AT@euro", nullptr, kLangIdEnglish, "C", "de"},
        {"global variable", "", "de_CH", kLangIdJapanese, "ja_JP", "de"},
        {"the locale", nullptr, nullptr, kLangIdEnglish, "de_DE", "de"},
        {"unknown word, then the locale", "fr", "ja", kLangIdEnglish, "de_AT", "de"},
        {"Japanese locale first", nullptr, nullptr, kLangIdJapanese, "de_DE", "ja"},
        {"a word of Japanese", "jp", nullptr, kLangIdEnglish, "de_DE", "ja"},
        {"a word of English", "us", nullptr, kLangIdJapanese, "de_DE", "en"},
        {"a Japanese locale name is no word", "ja_JP.UTF-8", nullptr, kLangIdEnglish, "C", "en"},
        {"a language no table has", "fr_FR", nullptr, kLangIdEnglish, "fr_FR", "en"},
    };
    // A name is cut down to its language: "de-AT@euro" gives "de". With "fr", the global "ja" and
    // the locale "de_AT", the global variable is passed over and the locale decides for "de". A
    // Japanese user default wins over a German locale.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetOrUnset("TESKMGRC_LANGUAGE", c.program);
        SetOrUnset("VX_GLOBAL_LANGUAGE", c.global);
        const LanguageRecord r =
            ChooseLanguage("TESKMGRC_LANGUAGE", c.userDefault, QString::fromLatin1(c.locale));
        EXPECT_EQ(r.code, QLatin1String(c.code));
        const bool further = QByteArray(c.code) == "de";
        EXPECT_EQ(r.choice, further                      ? kLanguageOther
                            : QByteArray(c.code) == "ja" ? kLanguageJapanese
                                                         : kLanguageEnglish);
        if (further) {
            EXPECT_EQ(r.localeName, QStringLiteral("de"));
            // A further language has no version table of its own and uses the English one.
            EXPECT_EQ(r.VersionTableName(), QStringLiteral("040904B0"));
        }
    }
    ::unsetenv("TESKMGRC_LANGUAGE");
    ::unsetenv("VX_GLOBAL_LANGUAGE");

    // Applied, the texts follow; the runtime's formats stay English.
    ::setenv("TESKMGRC_LANGUAGE", "de_DE.UTF-8", 1);
    ApplyLanguage(ChooseLanguage("TESKMGRC_LANGUAGE", kLangIdEnglish));
    EXPECT_EQ(LoadText(kTextTitle), QStringLiteral("Dreisprachentest"));
    EXPECT_EQ(QLocale().language(), QLocale::English);
    ::unsetenv("TESKMGRC_LANGUAGE");
    // A null name means there is no program variable to look at. The global one is unset by now,
    // so the English user default decides.
    ApplyLanguage(ChooseLanguage(nullptr, kLangIdEnglish));
    EXPECT_EQ(LoadText(kTextTitle), QStringLiteral("Three Languages Test"));
    // The text set stays as it is until it is changed again, and the other tests expect "fixture".
    SetProgramTextSet(QStringLiteral("fixture"));
}

// A program's start names its set before it chooses, so that the set's languages count.
TEST(Language, TheStartChoosesAmongTheProgramsLanguages) {
    FrameTestApp();
    const ToolProgram program{"FRAMETEST", "trilingual", "FRAMETEST_LANGUAGE", nullptr,
                              ReportTable::kClientManager};
    ::setenv("FRAMETEST_LANGUAGE", "de", 1);
    // One call does the whole start: it names the set, chooses and applies, so LoadText gives the
    // German text straight afterwards.
    EXPECT_EQ(SelectStartTexts(program).code, QStringLiteral("de"));
    EXPECT_EQ(LoadText(kTextTitle), QStringLiteral("Dreisprachentest"));
    ::unsetenv("FRAMETEST_LANGUAGE");
    SetProgramTextSet(QStringLiteral("fixture"));
    // Both the set and the language have to be put back, since SelectStartTexts changed both.
    SetTextLanguage(false);
}

// The locale as a program meets it: LANG alone, read at start. The test runs itself again with
// LANG naming a locale and only this test, which then reports the choice.
TEST(Language, AGermanLocaleChoosesTheGermanColumn) {
    // The branch taken by the child process. It must return before the code below, or each child
    // would start children of its own.
    if (std::getenv("FRAMETEST_LOCALE_CHILD")) {
        ::unsetenv("FRAMETEST_LANGUAGE"); // set in every frame test program before main()
        const ToolProgram program{"FRAMETEST", "trilingual", "FRAMETEST_LANGUAGE", nullptr,
                                  ReportTable::kClientManager};
        const QString choice = SelectStartTexts(program).code;
        std::printf("choice=%s title=%s\n", qPrintable(choice),
                    LoadText(kTextTitle).toUtf8().constData());
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These variables take precedence over LANG for the language of messages, so one of them set
    // on the machine would hide the value under test.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("FRAMETEST_LOCALE_CHILD"), QStringLiteral("1"));
    // No table has French, so that locale ends in English and not in an error.
    for (const auto& [lang, expected] :
         {std::pair{"de_DE.UTF-8", "choice=de title=Dreisprachentest"},
          std::pair{"fr_FR.UTF-8", "choice=en title=Three Languages Test"},
          std::pair{"ja_JP.UTF-8", "choice=ja title=三言語試験"}}) {
        SCOPED_TRACE(lang);
        env.insert(QStringLiteral("LANG"), QLatin1String(lang));
        QProcess child;
        child.setProcessEnvironment(env);
        // The filter repeats this test's own name, so the two must be renamed together.
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=Language.AGermanLocaleChoosesTheGermanColumn")});
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitCode(), 0);
        // The child also prints the test framework's own lines, hence the search and not a
        // comparison. A filter that matches no test can still end with 0, so this output is the
        // real proof that the child ran the branch above.
        const QByteArray out = child.readAllStandardOutput();
        EXPECT_TRUE(out.contains(expected)) << out.constData();
    }
}

TEST(Language, ParseIsCaseInsensitiveAndExact) {
    EXPECT_EQ(ParseLanguage(QStringLiteral("JaPaNeSe")), kLanguageJapanese);
    EXPECT_EQ(ParseLanguage(QStringLiteral("uS")), kLanguageEnglish);
    // Only whole words count: "jpn" is not taken as a beginning of a known one, and the blank
    // after "english " is not cut off.
    EXPECT_EQ(ParseLanguage(QStringLiteral("jpn")), kLanguageUndecided);
    EXPECT_EQ(ParseLanguage(QStringLiteral("english ")), kLanguageUndecided);
    EXPECT_EQ(ParseLanguage(QString()), kLanguageUndecided);
}

TEST(InstanceGuard, SecondHolderIsRefusedUntilTheFirstReleases) {
    QTemporaryDir dir;
    ::setenv("TESK_LOCK_DIR", dir.path().toLocal8Bit().constData(), 1);
    CInstanceGuard first, second;
    ASSERT_EQ(first.Acquire(QStringLiteral("Global\\TESKMGRC-Serial-Mutex")),
              CInstanceGuard::kAcquired);
    // The part of the name up to the backslash is dropped and the rest becomes a file name in the
    // lock folder.
    EXPECT_EQ(first.Path(), dir.filePath(QStringLiteral("TESKMGRC-Serial-Mutex")));
    // Both guards live in the same process, so the lock has to work between two holders there too.
    // A POSIX record lock, which belongs to the process, would let the second one in.
    EXPECT_EQ(second.Acquire(QStringLiteral("Global\\TESKMGRC-Serial-Mutex")),
              CInstanceGuard::kHeldElsewhere);
    // Separate guards do not get in each other's way.
    CInstanceGuard other;
    EXPECT_EQ(other.Acquire(QStringLiteral("Global\\TESKMGRU-Serial-Mutex")),
              CInstanceGuard::kAcquired);
    first.Release();
    // The refused guard object can be used again; nothing remains of its first attempt.
    EXPECT_EQ(second.Acquire(QStringLiteral("Global\\TESKMGRC-Serial-Mutex")),
              CInstanceGuard::kAcquired);
}

TEST(InstanceGuard, MissingDirectoryFailsWithTheSystemCode) {
    ::setenv("TESK_LOCK_DIR", "/nonexistent/frame-test", 1);
    // The lock folder is not created when it is missing. The guard keeps the system's error number
    // for the message and holds nothing.
    CInstanceGuard guard;
    EXPECT_EQ(guard.Acquire(QStringLiteral("Global\\TESKCNFG-Serial-Mutex")),
              CInstanceGuard::kFailed);
    EXPECT_EQ(guard.Error(), ENOENT);
    EXPECT_FALSE(guard.IsHeld());
}

// A program on the frame whose preparation and main window are recorded.
class CTestApp : public CToolApp {
public:
    // The default name turns the instance guard on; null turns it off.
    explicit CTestApp(const char* mutex = "Global\\FRAMETEST-Serial-Mutex")
        : CToolApp(
              {"FRAMETEST", "fixture", "FRAMETEST_LANGUAGE", mutex, ReportTable::kClientManager}) {}
    int prepared = 0;
    bool prepareResult = true;
    QStringList arguments;

protected:
    bool PrepareInstance(const QStringList& args) override {
        ++prepared;
        arguments = args;
        return prepareResult;
    }
    // Ignores the code it is given, so a 7 from ExitInstance or Run shows that this override had
    // the last word.
    int OnExit(int) override { return 7; }
};

class StartSequence : public ::testing::Test {
protected:
    void SetUp() override {
        FrameTestApp();
        ::setenv("TESK_LOCK_DIR", m_locks.path().toLocal8Bit().constData(), 1);
        ::unsetenv("VX_GLOBAL_LANGUAGE");
    }
    void TearDown() override {
        ::unsetenv("FRAMETEST_LANGUAGE");
        SetTextLanguage(false);
    }
    // A lock folder of its own for each test, so that neither another test nor an installed
    // program can hold the guard.
    QTemporaryDir m_locks;
};

TEST_F(StartSequence, SecondCopyEndsSilentlyAndFirstEndReleases) {
    CRecordedMessages messages;
    {
        CTestApp first;
        ASSERT_TRUE(first.InitInstance({QStringLiteral("a"), QStringLiteral("b c")}));
        EXPECT_EQ(first.arguments, (QStringList{QStringLiteral("a"), QStringLiteral("b c")}));
        {
            // The inner block destroys the refused copy while the first still runs. That copy
            // never held the guard, and its ending must not matter to the holder.
            CTestApp second;
            EXPECT_FALSE(second.InitInstance({}));
            EXPECT_EQ(second.prepared, 0);
            // ExitInstance has to work after a refused start too.
            EXPECT_EQ(second.ExitInstance(), 7);
        }
        EXPECT_EQ(messages.count(), 0);
        EXPECT_EQ(first.ExitInstance(), 7);
    }
    // Starts only because the first copy has ended; a guard that outlived it would refuse this one
    // like the second.
    CTestApp third;
    EXPECT_TRUE(third.InitInstance({}));
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(StartSequence, GuardFailureShowsTheCodeAndEnds) {
    CRecordedMessages messages;
    ::setenv("TESK_LOCK_DIR", "/nonexistent/frame-test", 1);
    CTestApp app;
    EXPECT_FALSE(app.InitInstance({}));
    // The guard comes before the preparation, so a failed start has done nothing that would have
    // to be undone.
    EXPECT_EQ(app.prepared, 0);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().text,
              QStringLiteral("ERROR: cannot create serial-mutex object. code=%1\n").arg(ENOENT));
}

// The program reads its own command line: Qt's option names and their values are arguments like
// any other, and the program gets all of them.
TEST_F(StartSequence, RunHandsTheProgramEveryArgument) {
    CTestApp app;
    CTestArgv command{"frametest", "-platform", "nonexistent", "-stylesheet=/tmp/x.qss",
                      "-session"};
    // Qt removes the options it knows from the command line it is given. Had it seen this one,
    // "-platform" and its value would be absent from the list below.
    EXPECT_EQ(app.Run(command.argc(), command.argv()), 7);
    EXPECT_EQ(app.arguments,
              (QStringList{QStringLiteral("-platform"), QStringLiteral("nonexistent"),
                           QStringLiteral("-stylesheet=/tmp/x.qss"), QStringLiteral("-session")}));
}

// An argument that is no UTF-8 (a path from another system) is kept as its bytes for the
// program; its text shows the bytes that do not decode as \xHH.
TEST_F(StartSequence, CommandLineKeepsTheArgumentsBytes) {
    CTestApp app;
    CTestArgv command{"frametest", "/tmp/J\xE9r\xF4me.conf", "plain"};
    EXPECT_EQ(app.Run(command.argc(), command.argv()), 7);
    // The program's own name is left out, so the first entry is the first real argument. This is
    // the form to use for opening a file.
    EXPECT_EQ(app.commandLine(), (QByteArrayList{"/tmp/J\xE9r\xF4me.conf", "plain"}));
    // In the text, the one byte E9 becomes the four characters \xE9. The text is for showing: it
    // no longer names the same file.
    EXPECT_EQ(app.arguments,
              (QStringList{QStringLiteral("/tmp/J\\xE9r\\xF4me.conf"), QStringLiteral("plain")}));
}

TEST_F(StartSequence, WithoutGuardAnyNumberOfCopiesRun) {
    CTestApp a(nullptr);
    CTestApp b(nullptr); // the newest object is the application object
    EXPECT_TRUE(b.InitInstance({}));
    EXPECT_EQ(CToolApp::Instance(), &b);
}

TEST_F(StartSequence, LanguageTitleAndMessageTitles) {
    ::setenv("FRAMETEST_LANGUAGE", "ja", 1);
    CRecordedMessages messages;
    CTestApp app;
    // The variable is read here, so it has to be set before this call and not before the
    // constructor.
    ASSERT_TRUE(app.InitInstance({}));
    EXPECT_TRUE(app.language().IsJapanese());
    EXPECT_EQ(app.title(), QStringLiteral("フレーム試験ユーティリティ"));
    // No parent window and no title are passed; the title of the message comes from the
    // application object.
    ShowWarning(nullptr, LoadText(kTextErrorGeneral));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().title, app.title());
    EXPECT_EQ(messages.last().icon, QMessageBox::Warning);
    EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("エラーが発生しました。")));
    // The Japanese texts are drawn with glyphs, not as empty boxes: the machine has a font for
    // Japanese (the package recommends one).
    QTextLayout title(app.title(), QApplication::font());
    // A QTextLayout has no glyphs until a line has been laid out between beginLayout and
    // endLayout.
    title.beginLayout();
    title.createLine();
    title.endLayout();
    qsizetype glyphs = 0;
    for (const QGlyphRun& run : title.glyphRuns())
        for (const quint32 glyph : run.glyphIndexes()) {
            ++glyphs;
            // Glyph 0 is the one a font draws for a character it does not have.
            EXPECT_NE(glyph, 0u) << "no font for Japanese: install fonts-noto-cjk (tools/setup.sh)";
        }
    // One glyph for each character of the title. This also catches a layout without glyph runs,
    // for which the loop above would check nothing.
    EXPECT_EQ(glyphs, app.title().size());
    // Qt's own texts follow too (the standard buttons of a message box, a text field's menu):
    // its Japanese catalogue is a dependency of the package.
    const QString catalogue =
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ja.qm");
    // Checked first, so that a missing package is named as such and does not show up as a wrong
    // button text.
    ASSERT_TRUE(QFile::exists(catalogue))
        << catalogue.toStdString() << " is missing: install qt6-translations-l10n (tools/setup.sh)";
    // Made after the language was applied, because the standard buttons get their texts when they
    // are created.
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));
    // Asks only that the text is no longer the English one, so a change of wording in Qt's
    // catalogue does not break the test.
    EXPECT_NE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Yes"));
    QLineEdit field(QStringLiteral("text"));
    // The menu belongs to the caller, who must delete it.
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList entries;
    // An entry may carry its shortcut after a tab, as in "Copy", tab, "Ctrl+C"; only the part
    // before the tab is compared.
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            entries << action->text().section(QLatin1Char('\t'), 0, 0);
    EXPECT_TRUE(entries.contains(QStringLiteral("コピー(&C)"))) << entries.join(',').toStdString();
    for (const char* english : {"&Copy", "Cu&t", "&Paste", "Select All", "&Undo"})
        EXPECT_FALSE(entries.contains(QLatin1String(english))) << english;
    EXPECT_EQ(app.logonName(), LogonUserBytes());
    EXPECT_FALSE(app.logonName().isEmpty());
}

TEST_F(StartSequence, SettingsStoreUnderTheProfileName) {
    CTestApp app;
    ASSERT_TRUE(app.InitInstance({}));
    // Nothing is stored yet, so the default comes back. The test depends on a store without this
    // value at the start.
    EXPECT_EQ(GetProfileInt(QStringLiteral("Settings"), QStringLiteral("ActivePage"), 5), 5);
    ASSERT_TRUE(WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("ActivePage"), 2));
    ASSERT_TRUE(WriteProfileString(QStringLiteral("Settings"), QStringLiteral("idebug"),
                                   QStringLiteral("/tmp/x y")));
    EXPECT_EQ(GetProfileInt(QStringLiteral("Settings"), QStringLiteral("ActivePage"), 0), 2);
    EXPECT_EQ(GetProfileString(QStringLiteral("Settings"), QStringLiteral("idebug")),
              QStringLiteral("/tmp/x y"));
    // A text that is not a number reads as the default.
    EXPECT_EQ(GetProfileInt(QStringLiteral("Settings"), QStringLiteral("idebug"), -3), -3);
    const QString path = ProfileFilePath();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/Brumel/FRAMETEST.ini"))) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Read from the file itself and not through the functions above, which shows that the value is
    // on the disk as soon as the write returns.
    EXPECT_TRUE(file.readAll().contains("[Settings]\nActivePage=2"));

    // The value the file holds already is not written again; another one is.
    const auto inode = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    const ino_t written = inode();
    // Without this, two failed stat calls would both give 0 and pass as an unchanged file.
    ASSERT_NE(written, ino_t{0});
    ASSERT_TRUE(WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("ActivePage"), 2));
    EXPECT_EQ(inode(), written);
    ASSERT_TRUE(WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("ActivePage"), 3));
    // The counterpart to the check above: it proves that a write does change the inode here, so an
    // equal number really means that nothing was written.
    EXPECT_NE(inode(), written);
    EXPECT_EQ(GetProfileInt(QStringLiteral("Settings"), QStringLiteral("ActivePage"), 0), 3);
}

} // namespace
