// Pictures of every page in both languages for a person to look at; runs only when
// TESK_SCREENSHOT_DIR names the folder to write them to (for example under xvfb-run
// with QT_QPA_PLATFORM=xcb), and is skipped otherwise.
#include "mgrc_harness.h"

#include <QPixmap>

using namespace mgrc_test;
using tesk_test::client_config_file;
using tesk_test::sim_process;

namespace {

class Screenshots : public Harness {};

TEST_F(Screenshots, EveryPageInBothLanguages) {
    const QString dir = qEnvironmentVariable("TESK_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "TESK_SCREENSHOT_DIR is not set";
    sim_process sim;
    client_config_file config(sim, {"server: 127.0.0.2", "server: 127.0.0.3"});
    for (const char* language : {"en", "ja"}) {
        qputenv("TESKMGRC_LANGUAGE", language);
        Start();
        auto shot = [&](const char* page) {
            QCoreApplication::processEvents();
            QTest::qWait(100);
            const QString path = QStringLiteral("%1/teskmgrc-%2-%3.png").arg(dir, language, page);
            EXPECT_TRUE(m_sheet->grab().save(path)) << path.toStdString();
        };
        m_sheet->SetActivePage(kUsersPage);
        QCoreApplication::processEvents();
        QListWidget* users = Find<QListWidget>("userListPage", "usersListWidget");
        ClickRow(users, 0);
        ClickRow(Find<QListWidget>("userListPage", "optionsListBox"), 1);
        shot("users");
        m_sheet->SetActivePage(kOptionsPage);
        QCoreApplication::processEvents();
        ClickRow(Find<QListWidget>("optionListPage", "optionsListWidget"), 0);
        shot("options");
        m_sheet->SetActivePage(kServerPage);
        shot("server");
        Stop();
    }
}

} // namespace
