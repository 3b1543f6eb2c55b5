// Starting sibling programs: exit codes, arguments, the caller's window while the
// child runs, and the administrator check before the configuration tool.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

#include "frame_test.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/siblings.h"
#include "tesk/frame/texts.h"

namespace {

// Starts real child programs and checks both what the caller gets back and what the child
// received. The child writes its arguments to the file named in FRAME_CHILD_ARGS, and
// ChildArguments reads that file once the run is over. The sibling folder, the administrator check
// and that variable belong to the whole process, so each test sets them up afresh and TearDown
// puts them back, even after a failed assertion.
class Siblings : public ::testing::Test {
protected:
    void SetUp() override {
        FrameTestApp();
        SetSiblingDirectory(QStringLiteral(FRAME_SIBLING_DIR));
        m_argsFile = m_dir.filePath(QStringLiteral("args.txt"));
        ::setenv("FRAME_CHILD_ARGS", m_argsFile.toLocal8Bit().constData(), 1);
    }
    void TearDown() override {
        SetSiblingDirectory(QString());
        SetAdministratorCheck({});
        ::unsetenv("FRAME_CHILD_ARGS");
    }
    // The child's arguments as it got them, one a line.
    QByteArrayList ChildArguments() const {
        QFile f(m_argsFile);
        // The marker keeps a child that never ran apart from one that ran without arguments, which
        // gives an empty list.
        if (!f.open(QIODevice::ReadOnly))
            return {"<child did not run>"};
        // The newline after the last argument leaves one empty piece at the end of the split. Just
        // that one is removed, so an empty last argument of the child is kept.
        QByteArrayList lines = f.readAll().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    // A new folder for each test, so a file left by an earlier child can't be taken for this
    // one's.
    QTemporaryDir m_dir;
    QString m_argsFile;
};

TEST_F(Siblings, ReturnsTheChildsExitCode) {
    const struct {
        const char* name;
        QByteArrayList args;
        int expected;
    } cases[] = {
        {"saved", {"exit:10"}, 10},
        {"cancelled", {"exit:0"}, 0},
        {"crashed", {"crash"}, kSiblingWaitFailed},
    };
    QWidget window;
    // A crashed child has no exit code to hand on and gets a value of its own. The window must be
    // usable again after each of the three endings.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunSibling(&window, QString::fromLatin1(kConfigToolProgram), c.args), c.expected);
        EXPECT_TRUE(window.isEnabled());
    }
}

TEST_F(Siblings, MissingChildGivesMinusOneAndRestoresTheWindow) {
    CRecordedMessages messages;
    QWidget window;
    EXPECT_EQ(RunSibling(&window, QStringLiteral("no-such-program"), {}), kSiblingNotStarted);
    SetSiblingDirectory(m_dir.path()); // a folder without the tools
    EXPECT_EQ(RunSibling(&window, QString::fromLatin1(kDiagToolProgram), {}), kSiblingNotStarted);
    // A file that is there but cannot be run.
    QFile plain(m_dir.filePath(QStringLiteral("teskcnfg")));
    // A file created this way has no execute permission, so it is found but can't be started.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("not a program");
    plain.close();
    EXPECT_EQ(RunSibling(&window, QString::fromLatin1(kConfigToolProgram), {}), kSiblingNotStarted);
    EXPECT_TRUE(window.isEnabled());
    // RunSibling reports a failed start by its return value alone; showing a message is left to
    // the caller.
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(Siblings, WindowIsDisabledButEventsRunWhileTheChildRuns) {
    QWidget window;
    window.show();
    int ticks = 0;
    bool disabledMeanwhile = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        disabledMeanwhile = disabledMeanwhile || !window.isEnabled();
    });
    timer.start(10);
    EXPECT_EQ(RunSibling(&window, QString::fromLatin1(kDiagToolProgram), {"sleep:300"}), 0);
    // About thirty firings fit into 300 ms; the low bound keeps the test steady on a loaded
    // machine.
    EXPECT_GT(ticks, 3); // the caller's event loop kept running
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(window.isEnabled());
}

TEST_F(Siblings, ArgumentsArriveUnsplitAndUnquoted) {
    QWidget window;
    window.show();
    // A path of bytes that are no UTF-8 (Latin-1, CP932 with 0x5C as its second byte)
    // arrives as those bytes.
    const QByteArray path = "/tmp/my configs/quarvelc \"new\" J\xE9r\xF4me \x95\x5C.conf";
    EXPECT_EQ(RunSibling(&window, QString::fromLatin1(kConfigToolProgram),
                         ConfigToolArguments(&window, path)),
              0);
    const QByteArrayList got = ChildArguments();
    ASSERT_EQ(got.size(), 2);
    bool ok = false;
    // The window handle travels as text in the first argument, and the child has to get back the
    // same number from it.
    EXPECT_EQ(ParseWindowHandle(QString::fromLatin1(got[0]), &ok),
              static_cast<quintptr>(window.winId()));
    EXPECT_TRUE(ok);
    EXPECT_EQ(got[1], path);

    // No server: the line holds the window handle and the port only.
    EXPECT_EQ(DiagToolArguments(&window, "5221", {}),
              (QByteArrayList{WindowHandleText(&window).toLatin1(), "5221"}));
    // Without a window the handle is sixteen zeros, so the arguments after it keep their places.
    EXPECT_EQ(DiagToolArguments(nullptr, "svc", {"a", "b"}),
              (QByteArrayList{"0000000000000000", "svc", "a", "b"}));
}

// Values from a configuration file reach the child unchanged, one value per argument, Qt's option
// names among them: no shell splits or expands them.
TEST_F(Siblings, HostileValuesArriveAsValues) {
    const QByteArrayList hosts = {"/some/dir",
                                  "-platform",
                                  "evil",
                                  "-style",
                                  "-stylesheet=/tmp/x.qss",
                                  "$(touch /tmp/tesk-pwned)",
                                  "a;b|c&d",
                                  "\"quoted\" 'single'",
                                  "",
                                  " padded "};
    // Here an option name stands in the port's place, so that position is tried as well as the
    // list of hosts. None of the values may hold a newline, since ChildArguments splits the record
    // by lines.
    const QByteArrayList arguments = DiagToolArguments(nullptr, "-platformpluginpath", hosts);
    EXPECT_EQ(RunSibling(nullptr, QString::fromLatin1(kDiagToolProgram), arguments), 0);
    EXPECT_EQ(ChildArguments(), arguments);
    // The file would exist only if a shell had run the $(...) value.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/tesk-pwned")));
}

TEST(WindowHandle, TextRoundTrip) {
    FrameTestApp();
    const struct {
        const char* text;
        bool ok;
        quintptr value;
    } cases[] = {
        {"00000000004A0B1C", true, 0x4A0B1C},
        {"0x4a0b1c", true, 0x4A0B1C},
        {"", false, 0},
        {"xyz", false, 0},
        {"00000000000000001", false, 0},
    };
    // Seventeen digits are refused even though their value would be 1: the length counts, not just
    // the number. A refused text gives 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as the opposite of the expected answer, so the function has to write it in each
        // case.
        bool ok = !c.ok;
        EXPECT_EQ(ParseWindowHandle(QString::fromLatin1(c.text), &ok), c.value);
        EXPECT_EQ(ok, c.ok);
    }
    QWidget w;
    w.show();
    const QString text = WindowHandleText(&w);
    EXPECT_EQ(text.size(), 16);
    EXPECT_EQ(text, text.toUpper());
    EXPECT_EQ(ParseWindowHandle(text), static_cast<quintptr>(w.winId()));
}

TEST_F(Siblings, ConfigToolNeedsAnAdministrator) {
    CRecordedMessages messages;
    QWidget window;
    // The check answers 1 for an administrator and 0 for anyone else; another value is an error
    // code.
    SetAdministratorCheck([] { return 0; });
    EXPECT_EQ(StartConfigTool(&window, {"exit:10"}), kSiblingNotStarted);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().text, LoadText(kTextNotAdministrator));
    EXPECT_TRUE(
        messages.last().text.startsWith(QStringLiteral("You must have Administrators capability")));
    EXPECT_FALSE(QFile::exists(m_argsFile)); // nothing was started

    SetAdministratorCheck([] { return EACCES; }); // a failed check counts as refused
    EXPECT_EQ(StartConfigTool(&window, {}), kSiblingNotStarted);
    EXPECT_EQ(messages.count(), 2);

    SetAdministratorCheck([] { return 1; });
    // The child ends with 10, which is the code for a saved configuration; the same argument had
    // no effect above because the check comes before the start.
    EXPECT_EQ(StartConfigTool(&window, {"exit:10"}), kConfigSavedExitCode);
    EXPECT_EQ(messages.count(), 2);
}

TEST(Administrator, RealCheckAnswersForTheEffectiveUser) {
    // Only the root user has a certain answer. For others it depends on the machine, but it must
    // be 0 or 1 and not an error code.
    const int r = IsAdministrator();
    if (::geteuid() == 0)
        EXPECT_EQ(r, 1);
    else
        EXPECT_TRUE(r == 0 || r == 1);
}

} // namespace
