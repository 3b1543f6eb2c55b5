// teskdiag under a real window manager (Xvfb with openbox), started as a sibling is, by a
// caller that is another program's window: its window opens centred over the caller's, shows
// its own title, and gives the caller the focus back when it closes.
#include "xsession.h"

#include <QCheckBox>

#include "diag_test.h"
#include "tesk/diag/diagdialog.h"
#include "tesk/frame/texts.h"
#include "tesk/frame/version.h"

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
                               QProcessEnvironment::systemEnvironment(), &shown,
                               QStringLiteral("teskdiag-%1-started").arg(QLatin1String(language)));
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

// The window after a diagnosis and the version dialog, for a person to look at (and their
// titles).
TEST_F(DiagXWindows, PicturesAfterADiagnosis) {
    SetProgramTextSet(QStringLiteral("teskdiag"));
    for (bool japanese : {false, true}) {
        SCOPED_TRACE(japanese);
        SetTextLanguage(japanese);
        const QString prefix = QStringLiteral("teskdiag-%1-").arg(japanese ? "ja" : "en");
        tesk::diag::CDiagServerDialog dialog(
            {QByteArray::fromStdString(ClosedPort()), "127.0.0.1", "127.0.0.2"});
        dialog.findChild<QCheckBox*>("typeCheckBox")->setChecked(false);
        dialog.findChild<QCheckBox*>("licenseCheckBox")->setChecked(false);
        dialog.show();
        const auto id = static_cast<xcb_window_t>(dialog.winId());
        ASSERT_TRUE(WaitFor([&] { return m_x.Decorated(id); }));
        EXPECT_EQ(m_x.Title(id), LoadText(kTextTitle));
        SaveScreenshot(&dialog, prefix + "opened");
        dialog.Diagnose();
        EXPECT_TRUE(WaitFor([&] { return dialog.ReportText().contains(LoadText(6311)); }, 10000));
        SaveScreenshot(&dialog, prefix + "refused");
        CAboutDialog about(&dialog);
        about.show();
        const auto aboutId = static_cast<xcb_window_t>(about.winId());
        ASSERT_TRUE(WaitFor([&] { return m_x.Decorated(aboutId); }));
        EXPECT_EQ(m_x.Title(aboutId), LoadText(kTextVersionTitle));
        SaveScreenshot(&about, prefix + "about");
    }
    SetTextLanguage(false);
}

} // namespace
