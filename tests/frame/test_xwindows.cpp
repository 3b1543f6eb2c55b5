// The frame's windows under a real window manager (Xvfb with openbox): a sibling's dialog
// centred over its caller, another program's window read from the X server; the caller raised
// and activated again; and the titles as the window manager shows them.
#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>

#include "tesk/frame/messages.h"
#include "tesk/frame/propsheet.h"
#include "tesk/frame/siblings.h"
#include "tesk/frame/toolapp.h"
#include "tesk/frame/version.h"
#include "xsession.h"

using namespace xsession;

namespace {

class CTestApp : public CToolApp {
public:
    CTestApp()
        : CToolApp({"FRAMETEST", "fixture", "FRAMETEST_LANGUAGE", nullptr,
                    ReportTable::kClientManager}) {}
};

// A dialog that centres itself over a caller as the siblings' dialogs do: before it is mapped.
class CPlacedDialog : public QDialog {
public:
    explicit CPlacedDialog(quintptr caller) : m_caller(caller) {
        setWindowTitle(QStringLiteral("placed"));
        resize(320, 180);
    }
    bool centred = false;

protected:
    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        centred = CenterOnCaller(this, m_caller);
    }

private:
    quintptr m_caller;
};

class XWindowsTest : public ::testing::Test {
protected:
    void SetUp() override { TESK_REQUIRE_X_SESSION(); }

    // Another program's window at area, once the window manager has decorated it.
    xcb_window_t Caller(const QRect& area) {
        const xcb_window_t w = m_x.CreateWindow(area, "caller");
        EXPECT_TRUE(WaitFor([&] { return m_x.Decorated(w) && m_x.Area(w).isValid(); }));
        return w;
    }
    // The dialog's frame once it is mapped and decorated where it was put.
    QRect Shown(QDialog& dialog) {
        dialog.show();
        const auto id = static_cast<xcb_window_t>(dialog.winId());
        EXPECT_TRUE(WaitFor([&] { return m_x.Decorated(id) && m_x.ActiveWindow() == id; }));
        QTest::qWait(50);
        return m_x.Frame(id);
    }

    XWindows m_x;
};

TEST_F(XWindowsTest, DialogIsCentredOverAnotherProgramsWindow) {
    const struct {
        const char* name;
        QRect caller;
    } cases[] = {
        {"top left", QRect(60, 80, 640, 420)},
        {"lower right", QRect(700, 520, 500, 380)},
        {"smaller than the dialog", QRect(400, 300, 120, 90)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const xcb_window_t caller = Caller(c.caller);
        CPlacedDialog dialog(caller);
        const QRect frame = Shown(dialog);
        EXPECT_TRUE(dialog.centred);
        EXPECT_LE(CentreDistance(frame, m_x.Frame(caller)), 3)
            << "dialog " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
            << frame.height() << "; caller " << m_x.Frame(caller).x() << ","
            << m_x.Frame(caller).y();
        m_x.Destroy(caller);
    }
}

TEST_F(XWindowsTest, DialogStaysOnTheScreenAndWithoutCallerIsNotMoved) {
    const xcb_window_t corner = Caller(QRect(1180, 950, 90, 60));
    CPlacedDialog dialog(corner);
    const QRect frame = Shown(dialog);
    EXPECT_TRUE(dialog.centred);
    EXPECT_LE(frame.right(), 1279);
    EXPECT_LE(frame.bottom(), 1023);
    m_x.Destroy(corner);
    QTest::qWait(100);

    // A handle that names no window (it is gone, or was never one) leaves the dialog alone.
    CPlacedDialog orphan(corner);
    Shown(orphan);
    EXPECT_FALSE(orphan.centred);
    CPlacedDialog none(0);
    Shown(none);
    EXPECT_FALSE(none.centred);
}

TEST_F(XWindowsTest, RaiseCallerActivatesAnotherProgramsWindow) {
    const xcb_window_t caller = Caller(QRect(100, 100, 400, 300));
    CPlacedDialog dialog(caller);
    Shown(dialog); // the dialog is active and above the caller
    ASSERT_EQ(m_x.ActiveWindow(), static_cast<xcb_window_t>(dialog.winId()));
    RaiseCaller(caller);
    EXPECT_TRUE(WaitFor([&] { return m_x.ActiveWindow() == caller; }));
    const std::vector<xcb_window_t> stacking = m_x.Stacking();
    ASSERT_FALSE(stacking.empty());
    EXPECT_EQ(stacking.back(), caller);
    // A window that is gone is skipped without harm.
    m_x.Destroy(caller);
    QTest::qWait(100);
    RaiseCaller(caller);
    RaiseCaller(0);
}

// A message box with a short text is still wide enough for the window manager to show its
// whole title: its title bar holds as much of the title's ink (the bright pixels of the
// title's letters, beside the same icon and buttons) as the title bar of a wide window with
// the same title. A cut title ("User Ma...nt Utility") has less.
TEST_F(XWindowsTest, MessageBoxIsWideEnoughForItsTitle) {
    const auto titleInk = [&](QWidget& window) {
        window.show();
        window.raise();
        window.activateWindow();
        const auto id = static_cast<xcb_window_t>(window.winId());
        EXPECT_TRUE(WaitFor([&] { return m_x.Decorated(id) && m_x.ActiveWindow() == id; }));
        QTest::qWait(200); // the title bar painted
        QRect bar = m_x.Frame(id);
        bar.setBottom(m_x.Area(id).top() - 1);
        const QImage image = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, bar.x(), bar.y(), bar.width(), bar.height())
                                 .toImage();
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                ink += c.red() > 230 && c.green() > 230 && c.blue() > 230;
            }
        window.hide();
        return ink;
    };
    for (const char* title :
         {"User Management Utility", "ユーザー管理ユーティリティ", "Client Management Utility"}) {
        SCOPED_TRACE(title);
        QWidget wide;
        wide.setWindowTitle(QString::fromUtf8(title));
        wide.setFixedSize(800, 40);
        const int whole = titleInk(wide);
        ASSERT_GT(whole, 0);
        MessageRequest request;
        request.icon = QMessageBox::Question;
        request.title = QString::fromUtf8(title);
        request.text = QStringLiteral("Sure?");
        request.buttons = QMessageBox::Ok | QMessageBox::Cancel;
        const std::unique_ptr<QMessageBox> box = MakeMessageBox(request);
        EXPECT_GE(titleInk(*box), whole * 98 / 100) << "box " << box->width() << " wide";
    }
}

// Each window shows its own title: the program's title is not appended to it.
TEST_F(XWindowsTest, TitlesAreTheWindowsOwn) {
    CTestApp app;
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_EQ(app.title(), QStringLiteral("Frame Test Utility"));
    CAboutDialog about;
    Shown(about);
    EXPECT_EQ(m_x.Title(static_cast<xcb_window_t>(about.winId())), "Version Information");
    about.close();
    CMainPropertySheet sheet(QStringLiteral("Client Management Utility"));
    Shown(sheet);
    EXPECT_EQ(m_x.Title(static_cast<xcb_window_t>(sheet.winId())), "Client Management Utility");
    sheet.close();
    app.ExitInstance();
}

} // namespace
