// The version dialog: the version rule, the table of the chosen language and the
// "&About..." entry.
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

#include "frame_test.h"
#include "tesk/frame/texts.h"
#include "tesk/frame/toolapp.h"
#include "tesk/frame/version.h"

namespace {

// Exercises the version dialog from the bottom up: first the rule that rewrites a version string,
// then lookups in a tab-separated text table, then the dialog that shows both. The dialog tests
// start an app object first, because starting it settles the interface language the dialog's texts
// follow. That language is picked through an environment variable and kept process-wide, so the
// fixture resets both after each test.
TEST(VersionInfo, ReformatsFourNumbersOnly) {
    // A row whose two strings are equal is an input the rule hands back untouched. Otherwise four
    // numbers are parsed and printed again, so "007" becomes 7, "+2" becomes 2, "-0" becomes 0,
    // and text after the fourth number is dropped. Each number must fit a signed 32-bit int:
    // -2147483648 is accepted, 2147483648 leaves the whole string as it was.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"2, 6, 57, 0", "2.6.57.0"},
        {"2,6,57,0", "2.6.57.0"},
        {"  5,  2,21, 0", "5.2.21.0"},
        {"007, 1, 2, 3 (beta)", "7.1.2.3"},
        {"2.6.57.0", "2.6.57.0"},
        {"2, 6, 57", "2, 6, 57"},
        {"2 , 6, 57, 0", "2 , 6, 57, 0"}, // the comma must follow the number
        {"v2, 6, 57, 0", "v2, 6, 57, 0"},
        {"", ""},
        {"+2, -6, 57, -0", "2.-6.57.0"},
        {"2,\t6,\n57,\r\v\f 0", "2.6.57.0"},
        {"2, 6, 57, 0,", "2.6.57.0"},
        {"2, 6, 57,", "2, 6, 57,"},
        {"2, 6, +, 0", "2, 6, +, 0"},
        {"2, 6, 57, 2147483648", "2, 6, 57, 2147483648"},
        {"2, 6, 57, -2147483648", "2.6.57.-2147483648"},
        // ASCII digits and blanks only
        {"\uff12, 6, 57, 0", "\uff12, 6, 57, 0"},
        {"2,\u30006, 57, 0", "2,\u30006, 57, 0"},
        {"2,\u00a06, 57, 0", "2,\u00a06, 57, 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(CVersionInfo::ReformatVersion(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

TEST(VersionInfo, QueriesByLanguageAndCodePage) {
    // Each line is a key, a name and a value separated by tabs. The key is four hex digits of
    // language, then four of code page: 040904B0 is found as 0x0409 with 0x04B0. The line without
    // tabs must not disturb the others.
    const CVersionInfo info(QByteArray("040904B0\tFileDescription\tTool\n"
                                       "041104B0\tFileDescription\tツール\n"
                                       "broken line\n"));
    EXPECT_EQ(info.QueryValue(0x0409, 0x04B0, QStringLiteral("FileDescription")),
              QStringLiteral("Tool"));
    EXPECT_EQ(info.QueryValue(0x0411, 0x04B0, QStringLiteral("FileDescription")),
              QStringLiteral("ツール"));
    // The language exists but only under code page 04B0, and a lookup does not settle for a near
    // match.
    EXPECT_TRUE(info.QueryValue(0x0411, 0x04E4, QStringLiteral("FileDescription")).isEmpty());
    EXPECT_TRUE(info.QueryValue(0x0409, 0x04B0, QStringLiteral("FileVersion")).isEmpty());
    EXPECT_TRUE(CVersionInfo(QByteArray()).IsEmpty());
}

class CVersionApp : public CToolApp {
public:
    CVersionApp()
        : CToolApp({"FRAMETEST", "fixture", "FRAMETEST_LANGUAGE", nullptr,
                    ReportTable::kClientManager}) {}
};

// A missing label yields a visible marker instead of an empty string, so the isEmpty() checks
// below cannot pass just because a label was renamed or removed.
QString Label(const QWidget& dialog, const char* name) {
    const auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

class AboutDialog : public ::testing::Test {
protected:
    void SetUp() override { FrameTestApp(); }
    void TearDown() override {
        ::unsetenv("FRAMETEST_LANGUAGE");
        SetTextLanguage(false);
    }
};

TEST_F(AboutDialog, ShowsTheCompiledInTextsOfEachLanguage) {
    for (const char* language : {"en", "ja"}) {
        SCOPED_TRACE(language);
        ::setenv("FRAMETEST_LANGUAGE", language, 1);
        // Created after the variable is set and destroyed at the end of each round, so every
        // language gets a fresh start.
        CVersionApp app;
        ASSERT_TRUE(app.InitInstance({}));
        const bool ja = app.language().IsJapanese();
        CAboutDialog dialog;
        EXPECT_EQ(dialog.windowTitle(),
                  ja ? QStringLiteral("バージョン情報") : QStringLiteral("Version Information"));
        EXPECT_EQ(Label(dialog, "productLabel"), QStringLiteral("FIXTURE"));
        EXPECT_EQ(Label(dialog, "descriptionLabel"),
                  ja ? QStringLiteral("フレーム試験ユーティリティ")
                     : QStringLiteral("Frame Test Utility"));
        // The build's version, stored as "a, b, c, 0", is shown reformatted.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.0$"))
                        .match(Label(dialog, "versionLabel"))
                        .hasMatch())
            << Label(dialog, "versionLabel").toStdString();
        EXPECT_TRUE(Label(dialog, "copyrightLabel").startsWith(QStringLiteral("Copyright")));
        EXPECT_EQ(Label(dialog, "rightsLabel"), QStringLiteral("All rights reserved."));
        EXPECT_EQ(Label(dialog, "warningLabel"), LoadText(kTextLegalWarning));
        // The comparison above takes both sides from the same texts; this prefix pins down which
        // language they are in.
        EXPECT_TRUE(Label(dialog, "warningLabel")
                        .startsWith(ja ? QStringLiteral("警告") : QStringLiteral("Warning")));
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("okButton"));
        ASSERT_NE(ok, nullptr);
        dialog.show();
        // click() runs the connected slots before it returns, so the result can be read without an
        // event loop.
        ok->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST_F(AboutDialog, JapaneseInterfaceNeverFallsBackToTheEnglishTable) {
    ::setenv("FRAMETEST_LANGUAGE", "japanese", 1);
    CVersionApp app;
    ASSERT_TRUE(app.InitInstance({}));
    // Declared before the dialog, which receives its address, so the table outlives it.
    const CVersionInfo englishOnly(
        QByteArray("040904B0\tInternalName\tTOOL\n040904B0\tFileVersion\t1, 2, 3, 4\n"));
    CAboutDialog dialog(nullptr, &englishOnly);
    EXPECT_TRUE(Label(dialog, "productLabel").isEmpty());
    EXPECT_TRUE(Label(dialog, "versionLabel").isEmpty());
    // The warning comes from the interface texts, not from the version table, so it is there even
    // when the table has no match.
    EXPECT_FALSE(Label(dialog, "warningLabel").isEmpty());
}

TEST_F(AboutDialog, AboutEntryOpensTheDialogModally) {
    CVersionApp app;
    ASSERT_TRUE(app.InitInstance({}));
    QWidget window;
    QAction* about = InstallAboutEntry(&window);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), QStringLiteral("&About..."));
    EXPECT_TRUE(window.actions().contains(about));
    // With this policy Qt builds the context menu from the window's own actions, which is how the
    // entry gets there.
    EXPECT_EQ(window.contextMenuPolicy(), Qt::ActionsContextMenu);

    QString seenTitle;
    // Must be queued before trigger(), which blocks while the modal dialog is open. The dialog's
    // own event loop fires the timer, and accept() then lets trigger() return. If no dialog opens,
    // seenTitle stays empty and the title check fails.
    QTimer::singleShot(0, [&seenTitle] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            seenTitle = modal->windowTitle();
            modal->accept();
        }
    });
    QTimer guard; // a dialog that never showed must not hang the test
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    guard.start(5000);
    about->trigger();
    EXPECT_EQ(seenTitle, QStringLiteral("Version Information"));
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && qobject_cast<CAboutDialog*>(w));
}

} // namespace
