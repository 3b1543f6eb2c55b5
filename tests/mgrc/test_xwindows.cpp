// The client manager's windows under a real window manager (Xvfb with openbox), in both
// languages: the titles the window manager shows, and, when TESK_SCREENSHOT_DIR is set,
// pictures of every page and of the version dialog for a person to look at.
#include "xsession.h"

#include "mgrc_harness.h"

#include "tesk/frame/version.h"

using namespace mgrc_test;
using namespace xsession;
using tesk_test::client_config_file;
using tesk_test::sim_process;

namespace {

class MgrcXWindows : public Harness {
protected:
    void SetUp() override {
        TESK_REQUIRE_X_SESSION();
        Harness::SetUp();
    }
    XWindows m_x;
};

TEST_F(MgrcXWindows, TitlesAndPicturesInBothLanguages) {
    sim_process sim({}, FourApplications());
    client_config_file config(sim, {"server: 127.0.0.2", "server: 127.0.0.3"});
    const struct {
        const char* language;
        QString sheet, about;
    } cases[] = {
        {"en", "Client Management Utility", "Version Information"},
        {"ja", "クライアント管理ユーティリティ", "バージョン情報"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        qputenv("TESKMGRC_LANGUAGE", c.language);
        Start();
        const auto sheet = static_cast<xcb_window_t>(m_sheet->winId());
        ASSERT_TRUE(WaitFor([&] { return m_x.Decorated(sheet); }));
        EXPECT_EQ(m_x.Title(sheet), c.sheet);
        const QString prefix = QStringLiteral("teskmgrc-%1-").arg(QLatin1String(c.language));

        m_sheet->SetActivePage(kUsersPage);
        QCoreApplication::processEvents();
        // The lists fill once the sheet is on the screen and the server has answered.
        auto* users = Find<QListWidget>("userListPage", "usersListWidget");
        auto* options = Find<QListWidget>("userListPage", "optionsListBox");
        ASSERT_TRUE(WaitFor([&] { return users->count() > 0; }));
        ClickRow(users, 0);
        ASSERT_TRUE(WaitFor([&] { return options->count() > 1; }));
        ClickRow(options, 1);
        SaveScreenshot(m_sheet.get(), prefix + "users");
        m_sheet->SetActivePage(kOptionsPage);
        QCoreApplication::processEvents();
        auto* allOptions = Find<QListWidget>("optionListPage", "optionsListWidget");
        ASSERT_TRUE(WaitFor([&] { return allOptions->count() > 0; }));
        ClickRow(allOptions, 0);
        SaveScreenshot(m_sheet.get(), prefix + "options");
        m_sheet->SetActivePage(kServerPage);
        QCoreApplication::processEvents();
        SaveScreenshot(m_sheet.get(), prefix + "server");

        {
            // Gone before the sheet, its parent, is.
            CAboutDialog about(m_sheet.get());
            about.show();
            const auto aboutId = static_cast<xcb_window_t>(about.winId());
            ASSERT_TRUE(WaitFor([&] { return m_x.Decorated(aboutId); }));
            EXPECT_EQ(m_x.Title(aboutId), c.about);
            SaveScreenshot(&about, prefix + "about");
            about.close();
        }
        Stop();
    }
}

} // namespace
