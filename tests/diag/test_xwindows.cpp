// teskdiag under a real window manager (Xvfb with openbox), started as a sibling is, by a
// caller that is another program's window: its window opens centred over the caller's, shows
// its own title, and gives the caller the focus back when it closes.
#include "xsession.h"

using namespace xsession;

namespace {

class DiagXWindows : public ::testing::Test {
protected:
    void SetUp() override { TESK_REQUIRE_X_SESSION(); }
    XWindows m_x;
};

TEST_F(DiagXWindows, OpensCentredOverTheCallerAndGivesItTheFocusBack) {
    for (const char* language : {"english", "japanese"}) {
        SCOPED_TRACE(language);
        qputenv("TESKDIAG_LANGUAGE", language);
        const QString title = QByteArray(language) == "english"
                                  ? QStringLiteral("License Server Diagnostic")
                                  : QStringLiteral("ライセンスサーバー診断");
        const xcb_window_t callerId = m_x.CreateWindow(QRect(90, 110, 700, 500), "caller");
        ASSERT_TRUE(WaitFor([&] { return m_x.Decorated(callerId); }));
        m_x.Activate(callerId);
        ASSERT_TRUE(WaitFor([&] { return m_x.ActiveWindow() == callerId; }));

        SiblingWindow shown;
        const int result =
            RunAndCloseSibling(m_x, callerId, QStringLiteral(TESK_BINARY_DIR "/bin/teskdiag"),
                               {HandleText(callerId), QStringLiteral("12250"),
                                QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")},
                               QProcessEnvironment::systemEnvironment(), &shown);
        EXPECT_TRUE(shown.seen) << "no window of teskdiag";
        EXPECT_EQ(result, 0);
        EXPECT_EQ(shown.title, title);
        EXPECT_LE(CentreDistance(shown.frame, shown.callerFrame), 3)
            << "teskdiag at " << shown.frame.x() << "," << shown.frame.y() << " "
            << shown.frame.width() << "x" << shown.frame.height() << "; caller "
            << shown.callerFrame.x() << "," << shown.callerFrame.y();
        EXPECT_TRUE(WaitFor([&] { return m_x.ActiveWindow() == callerId; }));
        EXPECT_EQ(m_x.Stacking().back(), callerId);
        m_x.Destroy(callerId);
    }
    qunsetenv("TESKDIAG_LANGUAGE");
}

} // namespace
