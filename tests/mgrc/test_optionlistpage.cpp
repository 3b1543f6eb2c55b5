// The options page against the simulator: options of an application, the sorted
// holders of an option with their images, and what a return to the page keeps.
#include "mgrc_harness.h"

using namespace mgrc_test;
using tesk_test::client_config_file;
using tesk_test::sim_process;

namespace {

class OptionListPageTest : public Harness {
protected:
    void StartOn(sim_process& sim) {
        // The sheet opens on the page remembered last time.
        QSettings(QSettings::IniFormat, QSettings::UserScope, "Brumel", "TESKMGRC")
            .setValue("Settings/ActivePage", 1);
        m_config = std::make_unique<client_config_file>(sim);
        Start();
    }
    QComboBox* apps() const { return Find<QComboBox>("optionListPage", "applicationsComboBox"); }
    QListWidget* optionList() const {
        return Find<QListWidget>("optionListPage", "optionsListWidget");
    }
    CImageListBox* userList() const {
        return Find<CImageListBox>("optionListPage", "usersListBox");
    }

    std::unique_ptr<client_config_file> m_config;
};

TEST_F(OptionListPageTest, HoldersOfAnOptionAreSortedAndMarkedByType) {
    const std::string data = DataFile("holders.json", R"(
    {"code": "0x00000031", "name": "Mapper", "version": 3, "max_users": 9, "serial": "00031",
     "options": [{"number": 10001, "code": 1, "name": "Tiles", "max_users": 5},
                 {"number": 10002, "code": 2, "name": "Routes", "max_users": 5}],
     "users": [{"name": "zoe", "options": [{"number": 10001, "type": "temporary", "remaining": 5}]},
               {"name": "Adam", "options": [{"number": 10001, "type": "permanent", "remaining": -1}]},
               {"name": "mike", "options": [{"number": 10001, "type": "temporary", "remaining": -1},
                                            {"number": 10002, "type": "permanent", "remaining": 1}]}]})");
    sim_process sim({}, data);
    StartOn(sim);
    EXPECT_EQ(Texts(apps()), QStringList({"Mapper"}));
    EXPECT_EQ(Texts(optionList()), QStringList({"Tiles", "Routes"}));
    EXPECT_EQ(userList()->count(), 0);
    EXPECT_EQ(Commands(sim.requests()),
              std::vector<std::string>({"ENUMAPP", "GETAPPINFO", "ENUMAPPOPTS"}));

    ClickRow(optionList(), 0);
    EXPECT_EQ(Texts(userList()), QStringList({"Adam", "mike", "zoe"}));
    EXPECT_EQ(Images(userList()), QList<int>({0, 2, 2}));
    const tesk_test::sim_request last = sim.requests().back();
    EXPECT_EQ(last.lines, std::vector<std::string>(
                              {"ENUMOPTUSERS", "apl-code: 0x00000031", "option-number: 10001"}));
    ClickRow(optionList(), 1);
    EXPECT_EQ(Texts(userList()), QStringList({"mike"}));
    EXPECT_EQ(Images(userList()), QList<int>({0}));
    // The users list only shows: nothing in it can be selected.
    EXPECT_EQ(userList()->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(m_messages.count(), 0);
}

// The order is that of a comparison that ignores case, letter by letter, in the folded
// form of each letter (not the locale's collation); names equal in that form keep the
// answer's order, each with its own image. Fullwidth, accented, Greek, Cyrillic and
// Deseret letters (pairs of UTF-16 units) fold; Japanese does not. The expected list is
// what inserting each name before the first greater one gave.
TEST_F(OptionListPageTest, HoldersOrderIgnoresCaseAndKeepsTheAnswersOrderOfEquals) {
    const std::vector<const char*> names = {
        "bob",    "Émile",    "BOB",         "田中",   "alice", "émile", "たなか",
        "Bob",    "ＡＢＣ",   "abc",         "ａｂｃ", "𐐀x",    "𐐨x",    "タナカ",
        "Straße", "strasse",  "\u212Aelvin", "kelvin", "ΣΟΦΟΣ", "σοφος", "Жук",
        "жук",    "İstanbul", "istanbul",    "Ab",     "aB",    "a",     "A"};
    std::string users;
    for (std::size_t i = 0; i < names.size(); ++i)
        users += std::string(i ? ",\n" : "") + "{\"name\": \"" + names[i] +
                 "\", \"options\": [{\"number\": 10001, \"type\": \"" +
                 (i % 2 ? "temporary" : "permanent") + "\", \"remaining\": -1}]}";
    const std::string data = DataFile(
        "order.json", R"({"code": "0x00000031", "name": "Mapper", "version": 3, "max_users": 9,
        "serial": "00031", "options": [{"number": 10001, "code": 1, "name": "Tiles",
        "max_users": 50}], "users": [)" +
                          users + "]}");
    sim_process sim({}, data);
    StartOn(sim);
    ClickRow(optionList(), 0);
    EXPECT_EQ(Texts(userList()),
              QStringList({"a",       "A",      "Ab",     "aB",       "abc",         "alice",
                           "bob",     "BOB",    "Bob",    "istanbul", "\u212Aelvin", "kelvin",
                           "strasse", "Straße", "Émile",  "émile",    "İstanbul",    "ΣΟΦΟΣ",
                           "σοφος",   "Жук",    "жук",    "たなか",   "タナカ",      "田中",
                           "𐐀x",      "𐐨x",     "ＡＢＣ", "ａｂｃ"}));
    EXPECT_EQ(Images(userList()), QList<int>({0, 2, 0, 2, 2, 0, 0, 0, 2, 2, 0, 2, 2, 0,
                                              2, 2, 0, 0, 2, 0, 2, 0, 2, 2, 2, 0, 0, 0}));
}

TEST_F(OptionListPageTest, ReturningToThePageKeepsApplicationAndOption) {
    sim_process sim({}, FourApplications());
    StartOn(sim);
    Choose(apps(), 0);
    ASSERT_EQ(optionList()->count(), 4);
    ClickRow(optionList(), 2); // "3D Viewer": the operator and bob, both ephemeral
    EXPECT_EQ(Images(userList()), QList<int>({2, 2}));

    m_sheet->SetActivePage(kUsersPage);
    QCoreApplication::processEvents();
    const std::size_t before = Commands(sim.requests()).size();
    m_sheet->SetActivePage(kOptionsPage);
    QCoreApplication::processEvents();
    EXPECT_EQ(apps()->currentText(), "Drafting Studio");
    ASSERT_EQ(optionList()->selectedItems().size(), 1);
    EXPECT_EQ(optionList()->selectedItems().first()->text(), "3D Viewer");
    EXPECT_EQ(userList()->count(), 2);
    const std::vector<std::string> all = Commands(sim.requests());
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              std::vector<std::string>({"ENUMAPP", "GETAPPINFO", "GETAPPINFO", "GETAPPINFO",
                                        "GETAPPINFO", "ENUMAPPOPTS", "ENUMOPTUSERS"}));
}

TEST_F(OptionListPageTest, ChoosingAnotherApplicationListsItsOptions) {
    sim_process sim({}, FourApplications());
    StartOn(sim);
    ClickRow(optionList(), 0);
    ASSERT_GT(userList()->count(), 0);
    Choose(apps(), 3); // "Survey Toolkit" has no options
    EXPECT_EQ(optionList()->count(), 0);
    EXPECT_EQ(userList()->count(), 0);
    Choose(apps(), 2);
    EXPECT_EQ(Texts(optionList()), QStringList({"Standard Reports", "Charts"}));
}

TEST_F(OptionListPageTest, InfoShowsTheLegend) {
    sim_process sim;
    StartOn(sim);
    Click(Find<QPushButton>("optionListPage", "infoButton"));
    ASSERT_EQ(m_messages.count(), 1);
    EXPECT_EQ(m_messages.last().icon, QMessageBox::Information);
    EXPECT_EQ(m_messages.last().text, "[color]\n\ngray:  permanent user\nwhite: ephemeral user");
}

} // namespace
