// The users page against the simulator: what a reload shows and sends, the release
// of the operator's own leases, and how failures empty the page.
#include "encoded_names.h"
#include "mgrc_harness.h"
#include "tesk/frame/encoding.h"

using namespace mgrc_test;
using tesk_test::client_config_file;
using tesk_test::sim_process;

namespace {

// Checks what the users page shows against what it sent, using the simulator's request log, the
// list texts and image numbers, the counter labels and the caught messages. StartOn() writes the
// configuration for a simulator and opens the sheet; clicks on users, options and buttons then
// cause further requests, which the tests compare by command or line by line. The operator is
// whoever runs the tests, so that name is computed, never written out. A lost connection or an
// unusable answer drops the session and empties the page, whereas a status reported by the server
// keeps the session.
class UserListPageTest : public Harness {
protected:
    void StartOn(sim_process& sim) {
        m_config = std::make_unique<client_config_file>(sim);
        Start();
    }
    QComboBox* apps() const { return Find<QComboBox>("userListPage", "applicationsComboBox"); }
    QListWidget* userList() const { return Find<QListWidget>("userListPage", "usersListWidget"); }
    CImageListBox* optionList() const {
        return Find<CImageListBox>("userListPage", "optionsListBox");
    }
    QPushButton* release() const { return Find<QPushButton>("userListPage", "releaseButton"); }
    QPushButton* reload() const { return Find<QPushButton>("userListPage", "reloadButton"); }
    // The three numbers of a counter group, joined by "/".
    QString Counters(std::initializer_list<const char*> names) const {
        // Labels are joined in the order given: 10, 2 and 8 become "10/2/8", and three empty
        // labels become "//", which is how an emptied page is recognised.
        QStringList parts;
        for (const char* name : names)
            parts << Find<QLabel>("userListPage", name)->text();
        return parts.join(QLatin1Char('/'));
    }
    QString UserCounters() const {
        return Counters({"userMaxLabel", "userUsedLabel", "userAvailableLabel"});
    }
    QString OptionCounters() const {
        return Counters({"optionMaxLabel", "optionReservedLabel", "optionAvailableLabel"});
    }
    // Gives the row of the user, found without regard to case; a negative number means that the
    // name is not listed.
    int Row(const QString& user) const { return FindTextNoCase(userList(), user); }
    // The logon name in the form the list shows it, converted from the server's text encoding.
    QString Operator() const { return ServerText(m_app->logonName()); }

    std::unique_ptr<client_config_file> m_config;
};

TEST_F(UserListPageTest, FullReloadShowsSampleDataWithTheRequestsOfOneReload) {
    sim_process sim({}, FourApplications());
    StartOn(sim);
    EXPECT_EQ(Texts(apps()), QStringList({"Drafting Studio", "Circuit Analyser", "Report Writer",
                                          "Survey Toolkit"}));
    // With nothing remembered from an earlier run, the first application is selected.
    EXPECT_EQ(apps()->currentIndex(), 0);
    EXPECT_EQ(Texts(userList()), QStringList({Operator(), "alice", "bob", "carol"}));
    EXPECT_EQ(UserCounters(), "10/2/8");
    // The options list belongs to a selected user, and a first reload selects none.
    EXPECT_EQ(optionList()->count(), 0);
    // One enumeration, one information request per application, three for the selection.
    const std::vector<std::string> first = {"ENUMAPP",     "GETAPPINFO", "GETAPPINFO",
                                            "GETAPPINFO",  "GETAPPINFO", "ENUMOPTCNTS",
                                            "ENUMAPPOPTS", "ENUMUSERS"};
    EXPECT_EQ(Commands(sim.requests()), first);

    ClickRow(userList(), Row(Operator()));
    EXPECT_EQ(Texts(optionList()), QStringList({"Base Drafting", "Plot Export", "3D Viewer"}));
    // Image 0 marks a permanent lease in use, 2 an ephemeral one in use and 3 an ephemeral one not
    // in use.
    EXPECT_EQ(Images(optionList()), QList<int>({0, 2, 3}));
    ClickRow(optionList(), 1);
    // Maximum, reserved, available: of 4 licences none is reserved, yet 3 are available, so one is
    // taken.
    EXPECT_EQ(OptionCounters(), "4/0/3");

    // A reload with a user selected costs one request more, and keeps both selections.
    const std::size_t before = Commands(sim.requests()).size();
    Click(reload());
    // The log covers the whole test, so the part after the earlier count is cut out: 8 requests as
    // at the start, then ENUMUSEDOPTS for the selected user, 9 in all.
    const std::vector<std::string> all = Commands(sim.requests());
    const std::vector<std::string> second(all.begin() + static_cast<long>(before), all.end());
    std::vector<std::string> expected = first;
    expected.push_back("ENUMUSEDOPTS");
    EXPECT_EQ(second, expected);
    EXPECT_EQ(apps()->currentText(), "Drafting Studio");
    // Asserted because first() must not be called on an empty list.
    ASSERT_EQ(userList()->selectedItems().size(), 1);
    EXPECT_EQ(userList()->selectedItems().first()->text(), Operator());
    EXPECT_EQ(optionList()->count(), 3);
    EXPECT_EQ(m_messages.count(), 0);
}

TEST_F(UserListPageTest, ReleaseIsOfferedOnlyForTheOperatorsEphemeralLeasesInUse) {
    sim_process sim({}, FourApplications());
    StartOn(sim);
    ClickRow(userList(), Row(Operator()));
    struct Case {
        const char* what;
        QList<int> rows;
        bool enabled;
    };
    // Rows: 0 permanent in use, 1 ephemeral in use, 2 ephemeral not in use.
    const Case cases[] = {
        {"ephemeral in use", {1}, true},
        {"permanent", {0}, false},
        {"ephemeral not in use", {2}, false},
        {"gray with white ticked", {0, 1}, false},
        {"white ticked and white empty", {1, 2}, false},
    };
    for (const Case& c : cases) {
        // Each case starts from no selection, so nothing carries over from the one before.
        optionList()->clearSelection();
        // The first row gets a plain click and the others a click with Control, which adds to the
        // selection: {0, 1} ends with both rows selected.
        for (int i = 0; i < c.rows.size(); ++i)
            ClickRow(optionList(), c.rows[i], i ? Qt::ControlModifier : Qt::NoModifier);
        EXPECT_EQ(release()->isEnabled(), c.enabled) << c.what;
    }

    // Another user's ephemeral lease in use (alice holds 10004 that way) never enables it.
    ClickRow(userList(), Row("alice"));
    // Row 1 has image 2, the same state that enabled the button for the operator, so only the
    // owner of the lease makes the difference below.
    ASSERT_EQ(Images(optionList()), QList<int>({0, 2}));
    ClickRow(optionList(), 1);
    EXPECT_FALSE(release()->isEnabled());
    ClickRow(optionList(), 0, Qt::ControlModifier);
    EXPECT_FALSE(release()->isEnabled());
}

TEST_F(UserListPageTest, ReleasingTheOwnLeaseChangesWhatTheNextReloadShows) {
    sim_process sim({}, FourApplications());
    StartOn(sim);
    ClickRow(userList(), Row(Operator()));
    ClickRow(optionList(), 1);
    ASSERT_TRUE(release()->isEnabled());
    Click(release());

    // The flag is needed because the comparison stands inside the loop: if no release was logged
    // it would never run, and the test would pass without it.
    bool sent = false;
    for (const auto& r : sim.requests())
        if (!r.lines.empty() && r.lines[0] == "RELOPTLEASE") {
            sent = true;
            // Version stored from the application's information, the operator's name, the option.
            const std::vector<std::string> expected = {
                "RELOPTLEASE", "apl-code: 0x00001A2B", "apl-version: 5",
                "user-name: " + Operator().toStdString(), "option-number: 10002"};
            // The whole request is compared, so the lines, their values and their order all have
            // to agree.
            EXPECT_EQ(r.lines, expected);
        }
    EXPECT_TRUE(sent);
    // The reload that follows shows the lease as not in use, with the user still selected.
    EXPECT_EQ(Images(optionList()), QList<int>({0, 3, 3}));
    EXPECT_EQ(userList()->selectedItems().first()->text(), Operator());
    // Row 1 went from image 2 to image 3. A lease not in use cannot be released, so the button is
    // off whether or not the row is still selected.
    EXPECT_FALSE(release()->isEnabled());
    EXPECT_EQ(m_messages.count(), 0);
}

TEST_F(UserListPageTest, AFailedReleaseEndsTheReleasesOfThatPress) {
    // The user is written as $USER and appears as the operator. Two ephemeral leases in use are
    // needed, since with one there would be no second release to hold back.
    const std::string data = DataFile("two.json", R"(
    {"code": "0x00000041", "name": "Editor", "version": 7, "max_users": 9, "serial": "00041",
     "options": [{"number": 10001, "code": 1, "name": "Spell", "max_users": 5},
                 {"number": 10002, "code": 2, "name": "Print", "max_users": 5}],
     "users": [{"name": "$USER", "options": [{"number": 10001, "type": "temporary", "remaining": 5},
                                             {"number": 10002, "type": "temporary", "remaining": 5}]}]})");
    // Answers to the release carry a wrong digest: the call fails after the server acted.
    sim_process sim({"--bad-digest", "--fault-on", "RELOPTLEASE"}, data);
    StartOn(sim);
    ClickRow(userList(), 0);
    ClickRow(optionList(), 0);
    ClickRow(optionList(), 1, Qt::ControlModifier);
    // Both selected rows can be released, so one press stands for two requests.
    ASSERT_TRUE(release()->isEnabled());
    Click(release());

    // Each comparison adds 1 or 0, which makes the sum the number of releases sent.
    int releases = 0;
    for (const std::string& w : Commands(sim.requests()))
        releases += w == "RELOPTLEASE";
    EXPECT_EQ(releases, 1);
    // One message for the press: neither the release held back nor the reload that follows adds
    // another.
    ASSERT_EQ(m_messages.count(), 1);
    EXPECT_EQ(m_messages.last().text, LoadText(105));
    // The reload after the press opened a new session; the failure had emptied the page,
    // so no user is selected any more. The first release took effect, the second was
    // never sent.
    EXPECT_EQ(sim.requests().back().session, 2);
    ASSERT_EQ(Texts(userList()), QStringList({Operator()}));
    EXPECT_TRUE(userList()->selectedItems().isEmpty());
    // The options appear only for a selected user, so the user is clicked again. Images 3 and 2
    // then show option 10001 released and 10002 still in use.
    ClickRow(userList(), 0);
    EXPECT_EQ(Images(optionList()), QList<int>({3, 2}));
}

TEST_F(UserListPageTest, UserWithoutOptionsShowsAnEmptyListWithoutMessage) {
    sim_process sim({}, FourApplications());
    StartOn(sim);
    ClickRow(userList(), Row("carol")); // answered with status 405
    EXPECT_EQ(optionList()->count(), 0);
    EXPECT_EQ(m_messages.count(), 0);
    // The status counts as an empty answer, not as a failure, which would have emptied the
    // applications as well.
    EXPECT_EQ(apps()->count(), 4);
}

TEST_F(UserListPageTest, MoreThan32ApplicationsListTheFirst32) {
    std::string apps_json;
    for (int i = 1; i <= 40; ++i) {
        if (i > 1)
            apps_json += ",";
        // The code is written in decimal, as JSON has no hexadecimal numbers: application 1 gets
        // 0x1001, that is 4097.
        apps_json += "{\"code\": " + std::to_string(0x1000 + i) + ", \"name\": \"App " +
                     std::to_string(i) +
                     "\", \"version\": 1, \"max_users\": 5, \"serial\": \"00001\"}";
    }
    sim_process sim({}, DataFile("many.json", apps_json));
    StartOn(sim);
    ASSERT_EQ(apps()->count(), 32);
    // Row 31 is the 32nd entry. Its name shows that the list was cut at the end and kept in the
    // server's order.
    EXPECT_EQ(apps()->itemText(31), "App 32");
    int infos = 0;
    for (const std::string& w : Commands(sim.requests()))
        infos += w == "GETAPPINFO";
    // The 8 applications beyond the limit are not asked about either.
    EXPECT_EQ(infos, 32);
}

TEST_F(UserListPageTest, NoApplicationSendsNothingBeyondTheEnumeration) {
    // An empty data text gives a server without applications. With nothing to select, the three
    // requests for a selection are left out too.
    sim_process sim({}, DataFile("none.json", ""));
    StartOn(sim);
    EXPECT_EQ(apps()->count(), 0);
    EXPECT_EQ(userList()->count(), 0);
    EXPECT_EQ(Commands(sim.requests()), std::vector<std::string>({"ENUMAPP"}));
    EXPECT_EQ(m_messages.count(), 0);
}

TEST_F(UserListPageTest, StoppedServerEmptiesThePageAndTheNextReloadOpensANewSession) {
    sim_process first({}, FourApplications());
    StartOn(first);
    ClickRow(userList(), Row("alice"));
    // The page still holds its session at this point and learns of the loss only when it next
    // sends something.
    first.stop();
    // The dead connection ends at the enumeration: an end of connection (105) or a
    // reset (106); the page is emptied and the session dropped.
    Click(reload());
    ASSERT_EQ(m_messages.count(), 1);
    EXPECT_TRUE(m_messages.last().text == LoadText(105) || m_messages.last().text == LoadText(106))
        << m_messages.last().text.toStdString();
    EXPECT_EQ(m_messages.last().icon, QMessageBox::Warning);
    // Everything the earlier reload had shown must go, counters included, so that no old data
    // stands beside the failure message.
    EXPECT_EQ(apps()->count(), 0);
    EXPECT_EQ(userList()->count(), 0);
    EXPECT_EQ(UserCounters(), "//");
    EXPECT_EQ(m_app->session(), nullptr);
    // With nobody listening the next reload's new session is refused (107).
    Click(reload());
    // Counts add up over the test: one message from the lost connection and one from the refused
    // session.
    ASSERT_EQ(m_messages.count(), 2);
    EXPECT_EQ(m_messages.last().text, LoadText(107));

    sim_process second({}, FourApplications());
    // The second simulator listens on a port of its own. Rewriting the file is enough to reach it,
    // without starting the sheet again, because the page has no session and the next one is opened
    // from the file.
    m_config->rewrite("server: 127.0.0.1\nport: " + second.port_text() + "\n");
    Click(reload());
    // Still 2, so this reload succeeded without a message.
    EXPECT_EQ(m_messages.count(), 2);
    EXPECT_EQ(apps()->count(), 4);
    // front() needs at least one request in the log.
    ASSERT_FALSE(second.requests().empty());
    EXPECT_EQ(second.requests().front().lines.front(), "//CHGES");
}

TEST_F(UserListPageTest, ServerFailureStatusReportsAndKeepsTheSession) {
    sim_process sim({"--keypod", "503"});
    StartOn(sim);
    ASSERT_EQ(m_messages.count(), 1);
    EXPECT_EQ(m_messages.last().text, LoadText(108));
    // The applications are emptied although the connection still works.
    EXPECT_EQ(apps()->count(), 0);
    // Only the enumeration was sent: the reload stops at the reported step.
    EXPECT_EQ(Commands(sim.requests()), std::vector<std::string>({"ENUMAPP"}));
    // The server did answer, so the connection stays usable. The second reload fails in the same
    // way, and session number 1 on every request shows that it opened no new one.
    ASSERT_NE(m_app->session(), nullptr);
    Click(reload());
    EXPECT_EQ(m_messages.count(), 2);
    for (const auto& r : sim.requests())
        EXPECT_EQ(r.session, 1);
}

TEST_F(UserListPageTest, ReloadMatchesRememberedTextsWithoutRegardToCase) {
    // A template with two places to fill: the first %s takes the application's name, the second
    // the user's.
    const std::string app =
        R"({"code": "0x00000011", "name": "%s", "version": 1, "max_users": 5, "serial": "00001",
      "users": [{"name": "zed"}, {"name": "%s"}]})";
    // Each replacement fills the first %s still left, so the name must be put in before the user.
    // The application "First" with its "nobody" stands ahead, so falling back to the first entry
    // could not pass for a match.
    auto data = [&](const char* name, const char* user, const char* file) {
        std::string first = app, other = app;
        first.replace(first.find("%s"), 2, "First");
        first.replace(first.find("%s"), 2, "nobody");
        other.replace(other.find("%s"), 2, name);
        other.replace(other.find("%s"), 2, user);
        // Both texts are 10 characters long; the new code keeps the two applications distinct.
        other.replace(other.find("0x00000011"), 10, "0x00000022");
        return DataFile(file, first + "," + other);
    };
    sim_process lower({}, data("second app", "alice", "lower.json"));
    StartOn(lower);
    Choose(apps(), 1);
    ClickRow(userList(), Row("alice"));
    // The same session closes; the next reload meets other spellings on another server.
    sim_process upper({}, data("SECOND App", "ALICE", "upper.json"));
    m_config->rewrite("server: 127.0.0.1\nport: " + upper.port_text() + "\n");
    // An open session would go on using the old server whatever the file says. Closing it makes
    // the next reload read the new port.
    m_app->CloseSession();
    Click(reload());
    // The list shows the spelling of the new server, not the remembered "second app".
    EXPECT_EQ(apps()->currentText(), "SECOND App");
    ASSERT_EQ(userList()->selectedItems().size(), 1);
    EXPECT_EQ(userList()->selectedItems().first()->text(), "ALICE");
}

TEST_F(UserListPageTest, PendingApplicationFromTheSettingsIsSelectedOnce) {
    {
        // The inner block ends the life of this object before the sheet starts, and its destructor
        // writes the value to disk.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Brumel", "TESKMGRC");
        settings.setValue("Settings/curapp0", 0x00C0FFEE);
    }
    sim_process sim({}, FourApplications());
    StartOn(sim);
    // The stored code picks the second application, where the default would be the first,
    // "Drafting Studio".
    EXPECT_EQ(apps()->currentText(), "Circuit Analyser");
    // After a choice by hand, a reload must keep that choice and not return to the stored code.
    Choose(apps(), 2);
    Click(reload());
    EXPECT_EQ(apps()->currentText(), "Report Writer");
}

// Names the server keeps in another encoding, or in none: shown in the server's text
// encoding (the environment variable), the user's options fetched with the name's own bytes.
TEST_F(UserListPageTest, NamesInEveryEncodingAreShownAndSentBackAsTheirBytes) {
    sim_process sim({}, tesk_test::write_file(m_dir.path().toStdString(), "names.json",
                                              tesk_test::encoded_names_data("manager", "pw")));
    m_config = std::make_unique<client_config_file>(sim);
    // One simulator serves all the names. Only the encoding differs between rounds, so each round
    // sets the variable before it starts a new sheet.
    for (const tesk_test::encoded_name& name : tesk_test::encoded_names()) {
        SCOPED_TRACE(name.label);
        qputenv(kServerEncodingVariable, name.encoding);
        Start();
        const QString shown = QString::fromUtf8(name.shown);
        const int row = Row(shown);
        // A name decoded wrongly would not be found; the assertion stops before a negative row is
        // clicked and prints what the list holds instead.
        ASSERT_GE(row, 0) << Texts(userList()).join('|').toStdString();
        ClickRow(userList(), row);
        // The single option bears the same name as its user, so this checks the decoding of option
        // names as well.
        EXPECT_EQ(Texts(optionList()), QStringList{shown});
        EXPECT_EQ(Images(optionList()), QList<int>{1});
        // The request must carry the name as the server stores it, not the text shown, or the
        // server could not find the user.
        EXPECT_EQ(sim.requests().back().lines,
                  (std::vector<std::string>{"ENUMUSEDOPTS", "apl-code: 0x00001A2B",
                                            "user-name: " + name.bytes}));
        EXPECT_EQ(m_messages.count(), 0);
        Stop();
    }
    // Both are undone for later tests: the variable, which belongs to the process, and the
    // encoding already set from it.
    qunsetenv(kServerEncodingVariable);
    SetServerEncoding(CTextEncoding());
}

TEST_F(UserListPageTest, InfoShowsTheLegend) {
    sim_process sim({}, FourApplications());
    StartOn(sim);
    Click(Find<QPushButton>("userListPage", "infoButton"));
    ASSERT_EQ(m_messages.count(), 1);
    // The legend is information, unlike the reports of failures, which come as warnings.
    EXPECT_EQ(m_messages.last().icon, QMessageBox::Information);
    EXPECT_TRUE(m_messages.last().text.startsWith("[color]\n\ngray:  permanent option"));
}

} // namespace
