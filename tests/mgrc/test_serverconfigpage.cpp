// The server configuration page: the configured servers shown read-only, and the two
// tools it starts (stand-in scripts here) with what their results change.
#include "mgrc_harness.h"

#include <QFile>
#include <QLineEdit>

using namespace mgrc_test;
using tesk_test::client_config_file;
using tesk_test::sim_process;

namespace {

// Checks the server page from both ends: the fields it shows, and the command lines and exit codes
// it exchanges with the two tools it starts. Tool() writes a shell script into the temporary
// directory that SetUp() makes the tools' location; a press runs it, and Args() reads back what it
// was given. An exit code of 10 makes the page read the configuration again and drop the session,
// while 0 leaves both alone. The configuration has to exist before Start(), but a tool only before
// its button is pressed.
class ServerConfigPageTest : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        SetSiblingDirectory(m_dir.path());
    }
    // A stand-in tool: records its arguments one a line, optionally replaces the
    // configuration file named by its second argument, and ends with exitCode.
    void Tool(const char* name, int exitCode, const std::string& newConfig = {}) {
        // "$@" in double quotes passes each argument whole, and printf repeats its format for
        // each, so an argument with spaces still fills one line.
        std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + ArgsPath(name) + "'\n";
        // The text becomes the format of the shell's printf inside single quotes. A real newline
        // and a backslash followed by n therefore both end a line, whereas a percent sign or a
        // single quote would not arrive as written.
        if (!newConfig.empty())
            script += "printf '" + newConfig + "' > \"$2\"\n";
        script += "exit " + std::to_string(exitCode) + "\n";
        const std::string path = tesk_test::write_file(m_dir.path().toStdString(), name, script);
        // The page starts the script as a program, which needs the execute permission.
        QFile::setPermissions(QString::fromStdString(path),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    std::string ArgsPath(const char* name) const {
        return m_dir.filePath(QString::fromLatin1(name) + ".args").toStdString();
    }
    // A missing file gives the marker "<not run>", which keeps a tool that never started apart
    // from one started without arguments. Empty lines are dropped, among them the piece after the
    // last newline, so the size counts the non-empty arguments. Bytes that are not UTF-8 do not
    // survive the conversion; a test that needs them reads the file itself.
    QStringList Args(const char* name) const {
        QFile f(QString::fromStdString(ArgsPath(name)));
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("<not run>")};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString Field(const char* name) const {
        return Find<QLineEdit>("serverConfigPage", name)->text();
    }
    void OpenServerPage() {
        m_sheet->SetActivePage(kServerPage);
        QCoreApplication::processEvents();
    }
    // Compares the whole first line of each logged request, so a word further down or a longer
    // command does not match.
    bool Saw(const sim_process& sim, const char* word) const {
        for (const auto& r : sim.requests())
            if (!r.lines.empty() && r.lines[0] == word)
                return true;
        return false;
    }

    // Held by pointer because each test first has to know its hosts or its simulator's port; it
    // then lasts until the fixture goes.
    std::unique_ptr<client_config_file> m_config;
};

TEST_F(ServerConfigPageTest, ShowsTheConfigurationReadOnlyAndDiagnosisGetsTheConfiguredHosts) {
    m_config = std::make_unique<client_config_file>(
        std::vector<std::string>{"127.0.0.1", "127.0.0.2", "localhost"}, "1");
    Start();
    EXPECT_EQ(m_sheet->GetActiveIndex(), kServerPage); // no server answers: the sheet opens here
    // The failed start is silent: opening on this page is the only sign of it.
    EXPECT_EQ(m_messages.count(), 0);
    EXPECT_EQ(Field("hostEdit0"), "127.0.0.1");
    EXPECT_EQ(Field("portEdit"), "1");
    EXPECT_EQ(Field("hostEdit1"), "127.0.0.2");
    EXPECT_EQ(Field("hostEdit2"), "localhost");
    // Three configured hosts fill the master's field and two slaves' fields; the fourth field
    // stays blank.
    EXPECT_EQ(Field("hostEdit3"), "");
    for (const char* name : {"hostEdit0", "hostEdit1", "hostEdit2", "hostEdit3", "portEdit"})
        EXPECT_TRUE(Find<QLineEdit>("serverConfigPage", name)->isReadOnly()) << name;

    Tool("teskdiag", 0);
    Click(Find<QPushButton>("serverConfigPage", "diagnosisButton"));
    const QStringList args = Args("teskdiag");
    // One handle, one port and three hosts make 5. The assertion also guards the access to args[0]
    // below.
    ASSERT_EQ(args.size(), 5) << args.join(' ').toStdString();
    EXPECT_EQ(args.mid(1), QStringList({"1", "127.0.0.1", "127.0.0.2", "localhost"}));
    EXPECT_EQ(args[0].size(), 16); // the caller's window handle
    // The sheet must take input again once the tool has ended.
    EXPECT_TRUE(m_sheet->isEnabled());
}

TEST_F(ServerConfigPageTest, OnlyAMasterGivesTheDiagnosisOneHost) {
    m_config = std::make_unique<client_config_file>(std::vector<std::string>{"127.0.0.1"}, "1");
    Start();
    EXPECT_EQ(Field("hostEdit1"), "");
    Tool("teskdiag", 0);
    Click(Find<QPushButton>("serverConfigPage", "diagnosisButton"));
    // mid(1) skips the window handle; the port comes first and then the single host.
    EXPECT_EQ(Args("teskdiag").mid(1), QStringList({"1", "127.0.0.1"}));
}

TEST_F(ServerConfigPageTest, SavedConfigurationClosesTheSessionAndTheNextReloadUsesTheNewServers) {
    // Two simulators run at once, so their separate logs show which of them the page talked to
    // before and after the change.
    sim_process oldServer, newServer({}, FourApplications());
    m_config = std::make_unique<client_config_file>(oldServer);
    Start();
    OpenServerPage();
    // Without a session here, the null check after the update would prove nothing.
    ASSERT_NE(m_app->session(), nullptr);
    // The doubled backslashes leave the \n for the script's printf to turn into line ends. The new
    // port belongs to the second simulator, so a page still using the old file could not reach it.
    Tool("teskcnfg", 10,
         "server: 127.0.0.1\\nserver: 127.0.0.3\\nport: " + newServer.port_text() + "\\n");
    Click(Find<QPushButton>("serverConfigPage", "updateConfigButton"));

    // The tool got the window handle and the configuration path as one argument each.
    const QStringList args = Args("teskcnfg");
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args[1], QString::fromStdString(m_config->path()));
    EXPECT_EQ(Field("portEdit"), QString::fromStdString(newServer.port_text()));
    EXPECT_EQ(Field("hostEdit1"), "127.0.0.3");
    // Saving only closes the session. The new one is opened by the reload that turning to the
    // users page causes.
    EXPECT_EQ(m_app->session(), nullptr);
    EXPECT_TRUE(Saw(oldServer, "//QUIT")); // closed orderly, not dropped

    m_sheet->SetActivePage(kUsersPage);
    QCoreApplication::processEvents();
    EXPECT_EQ(Find<QComboBox>("userListPage", "applicationsComboBox")->count(), 4);
    EXPECT_TRUE(Saw(newServer, "ENUMAPP"));
    EXPECT_EQ(m_messages.count(), 0);
}

// A configuration file whose path is no UTF-8, named by the machine-wide setting: it is read,
// the configuration tool gets the path's own bytes, and the file it saved is read again.
TEST_F(ServerConfigPageTest, ConfigurationAtAPathThatIsNoUtf8) {
    sim_process sim({}, FourApplications());
    const std::string dir = m_dir.path().toStdString();
    const std::string path = tesk_test::write_file(
        dir, "quarvelc-\xE9\xFF.conf", "server: 127.0.0.1\nport: " + sim.port_text() + "\n");
    const std::string setting =
        tesk_test::write_file(dir, "machine.conf", "client-config=" + path + "\n");
    // The variable belongs to the whole process, so its former value is kept and put back at the
    // end; later tests would otherwise follow this machine file.
    const QByteArray saved = qgetenv(TSC_MACHINE_CONFIG_ENV);
    qputenv(TSC_MACHINE_CONFIG_ENV, QByteArray::fromStdString(setting));
    Start();
    // Compared as bytes, because 0xFF never occurs in UTF-8 and a round trip through QString would
    // lose it.
    EXPECT_EQ(m_app->configFile(), QByteArray::fromStdString(path));
    // The four applications show that the port was really read from this file, not just that its
    // path was kept.
    EXPECT_EQ(Find<QComboBox>("userListPage", "applicationsComboBox")->count(), 4);

    OpenServerPage();
    Tool("teskcnfg", 10, "server: 127.0.0.9\nport: 4711\n");
    Click(Find<QPushButton>("serverConfigPage", "updateConfigButton"));
    QFile args(QString::fromStdString(ArgsPath("teskcnfg")));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll().split('\n').value(1), QByteArray::fromStdString(path));
    EXPECT_EQ(Field("hostEdit0"), "127.0.0.9");
    EXPECT_EQ(Field("portEdit"), "4711");
    EXPECT_EQ(m_messages.count(), 0);
    qputenv(TSC_MACHINE_CONFIG_ENV, saved);
}

TEST_F(ServerConfigPageTest, CancelledOrRefusedConfigurationChangesNothing) {
    sim_process sim;
    m_config = std::make_unique<client_config_file>(sim);
    Start();
    OpenServerPage();
    // The pointer is kept so that the later comparisons show the very same session, not one closed
    // and opened again.
    tsc_session* session = m_app->session();
    ASSERT_NE(session, nullptr);

    Tool("teskcnfg", 0, "server: localhost\\nport: 1\\n"); // cancelled: the file is not read again
    Click(Find<QPushButton>("serverConfigPage", "updateConfigButton"));
    // Two arguments show that the tool did run, so the unchanged page is not due to a press
    // without effect.
    EXPECT_EQ(Args("teskcnfg").size(), 2);
    EXPECT_EQ(Field("hostEdit0"), "127.0.0.1");
    EXPECT_EQ(m_app->session(), session);
    EXPECT_EQ(m_messages.count(), 0);

    // Not an administrator: message 904 and the tool is not started.
    QFile::remove(QString::fromStdString(ArgsPath("teskcnfg")));
    // The arguments of the first run have just been deleted, so "<not run>" below can only mean
    // that this press started nothing. A check that returns 0 means no administrator.
    SetAdministratorCheck([] { return 0; });
    Click(Find<QPushButton>("serverConfigPage", "updateConfigButton"));
    ASSERT_EQ(m_messages.count(), 1);
    EXPECT_EQ(m_messages.last().text, LoadText(904));
    EXPECT_EQ(Args("teskcnfg"), QStringList({"<not run>"}));
    EXPECT_EQ(m_app->session(), session);
}

// The fields look read-only (the window's colour behind the text, unlike a field that takes
// input), the master's and the slaves' fields stand in one column, and "&Update
// Configuration..." carries the administrator mark, in both languages.
TEST_F(ServerConfigPageTest, ReadOnlyLookAlignedFieldsAndTheAdministratorMark) {
    m_config = std::make_unique<client_config_file>(std::vector<std::string>{"127.0.0.1"}, "1");
    for (const char* language : {"en", "ja"}) {
        SCOPED_TRACE(language);
        qputenv("TESKMGRC_LANGUAGE", language);
        Start();
        OpenServerPage();
        // A plain, empty field gives the colour to differ from. At 80 by 24 the pixel (40, 12) is
        // its centre, away from the frame.
        QLineEdit editable;
        editable.resize(80, 24);
        const QColor input = editable.grab().toImage().pixelColor(40, 12);
        QLineEdit* hosts[] = {Find<QLineEdit>("serverConfigPage", "hostEdit0"),
                              Find<QLineEdit>("serverConfigPage", "hostEdit1"),
                              Find<QLineEdit>("serverConfigPage", "hostEdit2"),
                              Find<QLineEdit>("serverConfigPage", "hostEdit3")};
        for (QLineEdit* field : {hosts[0], hosts[1], hosts[2], hosts[3],
                                 Find<QLineEdit>("serverConfigPage", "portEdit")}) {
            SCOPED_TRACE(field->objectName().toStdString());
            const QImage look = field->grab().toImage();
            // Six pixels in from the right edge at half height lies inside the frame and past a
            // short text: a field of 100 by 24 is sampled at (94, 12).
            const QColor background = look.pixelColor(look.width() - 6, look.height() / 2);
            // Both checks are needed: the second alone would pass in a style that paints input
            // fields in the window's colour.
            EXPECT_NE(background, input);
            EXPECT_EQ(background, field->palette().color(QPalette::Window));
        }
        QWidget* page = server();
        // Positions are mapped to the page because a widget's own position is relative to its
        // parent, and the fields need not share one.
        const QRect master(hosts[0]->mapTo(page, QPoint(0, 0)), hosts[0]->size());
        for (int i = 1; i < 4; ++i) {
            const QRect slave(hosts[i]->mapTo(page, QPoint(0, 0)), hosts[i]->size());
            // Equal left and right edges together also mean equal widths.
            EXPECT_EQ(slave.left(), master.left()) << i;
            EXPECT_EQ(slave.right(), master.right()) << i;
        }
        const QIcon mark = Find<QPushButton>("serverConfigPage", "updateConfigButton")->icon();
        // Two missing icons would give equal empty images, so the comparison below says something
        // only for an icon that exists.
        ASSERT_FALSE(mark.isNull());
        // QIcon offers no comparison, so both are drawn at 16 by 16 and compared as images.
        EXPECT_EQ(mark.pixmap(16, 16).toImage(), AdministratorMark().pixmap(16, 16).toImage());
        EXPECT_TRUE(Find<QPushButton>("serverConfigPage", "diagnosisButton")->icon().isNull());
        Stop();
    }
}

} // namespace
