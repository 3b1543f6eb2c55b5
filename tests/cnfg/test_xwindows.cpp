// teskcnfg under a real window manager (Xvfb with openbox): started as a sibling is, by a
// caller that is another program's window, its dialog opens centred over the caller's window
// and gives the caller the focus back when it closes; every one of its windows shows its own
// title, in both languages.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "tesk/cnfg/debugconfigdialog.h"
#include "tesk/cnfg/logleveldialog.h"
#include "tesk/cnfg/searchdialog.h"
#include "tesk/cnfg/serverconfigdialog.h"
#include "tesk/config.h"
#include "tesk/frame/texts.h"
#include "tesk/frame/version.h"
#include "xsession.h"

using namespace xsession;

namespace {

class CnfgXWindows : public ::testing::Test {
protected:
    void SetUp() override {
        TESK_REQUIRE_X_SESSION();
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("quarvelc.conf"));
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("server: oldmaster\nport: 12250\n");
    }
    void TearDown() override { SetTextLanguage(false); }

    // The window's title once the window manager manages it (and its picture).
    QString TitleShown(QWidget& window, const QString& picture) {
        window.show();
        const auto id = static_cast<xcb_window_t>(window.winId());
        EXPECT_TRUE(WaitFor([&] { return m_x.Decorated(id); }));
        const QString title = m_x.Title(id);
        SaveScreenshot(&window, picture);
        window.hide();
        return title;
    }

    QTemporaryDir m_dir;
    QString m_path;
    XWindows m_x;
};

TEST_F(CnfgXWindows, OpensCentredOverTheCallerAndGivesItTheFocusBack) {
    const xcb_window_t caller = m_x.CreateWindow(QRect(520, 380, 700, 560), "caller");
    ASSERT_TRUE(WaitFor([&] { return m_x.Decorated(caller); }));
    m_x.Activate(caller);
    ASSERT_TRUE(WaitFor([&] { return m_x.ActiveWindow() == caller; }));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESK_LOCK_DIR"), m_dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
    env.insert(QStringLiteral("TESKCNFG_LANGUAGE"), QStringLiteral("english"));
    SiblingWindow shown; // closed as Cancel is
    const int result =
        RunAndCloseSibling(m_x, caller, QStringLiteral(TESK_BINARY_DIR "/bin/teskcnfg"),
                           {HandleText(caller), m_path}, env, &shown);
    EXPECT_TRUE(shown.seen) << "no window of teskcnfg";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(shown.title, "Change Server Configuration");
    EXPECT_LE(CentreDistance(shown.frame, shown.callerFrame), 3)
        << "teskcnfg at " << shown.frame.x() << "," << shown.frame.y() << " " << shown.frame.width()
        << "x" << shown.frame.height() << "; caller " << shown.callerFrame.x() << ","
        << shown.callerFrame.y();
    EXPECT_TRUE(WaitFor([&] { return m_x.ActiveWindow() == caller; }));
    EXPECT_EQ(m_x.Stacking().back(), caller);
    m_x.Destroy(caller);
}

TEST_F(CnfgXWindows, EveryWindowShowsItsOwnTitle) {
    SetProgramTextSet(QStringLiteral("teskcnfg"));
    tsc_config config;
    std::memset(&config, 0, sizeof config);
    ASSERT_EQ(tsc_config_read(QFile::encodeName(m_path).constData(), &config), 0);
    const struct {
        bool japanese;
        QStringList titles;
    } cases[] = {
        {false,
         {"Change Server Configuration", "Debug", "LogLevel", "Master Server", "Slave Servers",
          "Version Information"}},
        {true,
         {"サーバー設定の変更", "デバッグ", "ログレベル", "マスターサーバー", "スレーブサーバー",
          "バージョン情報"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.japanese ? "Japanese" : "English");
        SetTextLanguage(c.japanese);
        tesk::cnfg::CServerConfigDialog main(&config, QFile::encodeName(m_path));
        tesk::cnfg::CDebugConfigDialog debug(&config, &main);
        tesk::cnfg::CLogLevelDialog level(3, &debug);
        tesk::cnfg::SearchRecord record;
        tesk::cnfg::CSearchMasterDialog master(record, 1, &main, 10);
        tesk::cnfg::CSearchSlaveDialog slaves(record, 1, &main, 10);
        CAboutDialog about(&main);
        QStringList shown;
        const QString prefix = QStringLiteral("teskcnfg-%1-").arg(c.japanese ? "ja" : "en");
        const QStringList pictures{"main",         "debug",        "loglevel",
                                   "detectmaster", "detectslaves", "about"};
        int i = 0;
        for (QWidget* w :
             std::initializer_list<QWidget*>{&main, &debug, &level, &master, &slaves, &about})
            shown << TitleShown(*w, prefix + pictures.at(i++));
        EXPECT_EQ(shown, c.titles);
    }
}

} // namespace
