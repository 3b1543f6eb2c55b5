// The detection of master and slaves against simulators on loopback addresses that
// answer the loopback broadcast 127.255.255.255; nothing leaves this machine.
#include "cnfg_test.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "sim_process.h"
#include "tesk/cnfg/serverconfigdialog.h"
#include "tesk/config.h"
#include "tesk/diag/serverquery.h"
#include "tesk/frame/messages.h"

using namespace tesk::cnfg;
using namespace cnfg_test;
using tesk_test::sim_process;

namespace {

// The resolver knows 127.0.0.1 only; the other loopback addresses get test names.
bool TestLookup(const sockaddr_in& source, char* name, std::size_t capacity) {
    const std::uint32_t a = ntohl(source.sin_addr.s_addr);
    if ((a >> 8) == 0x7F0000 && (a & 0xFF) >= 2 && (a & 0xFF) <= 9) {
        std::snprintf(name, capacity, "slave%u.test", a & 0xFF);
        return true;
    }
    return LookupReplyHost(source, name, capacity);
}

// A resolver that knows no name for any address; the real one would ask the name server
// for loopback addresses beyond 127.0.0.1, which is off this machine.
bool NoNameLookup(const sockaddr_in&, char*, std::size_t) {
    return false;
}

std::string LoopbackName() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char name[256];
    return LookupReplyHost(a, name, sizeof name) ? name : "";
}

class DetectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        ASSERT_EQ(BroadcastAddressText(), "127.255.255.255");
        SetReverseLookup(&TestLookup);
        std::memset(&m_config, 0, sizeof m_config);
        std::strcpy(m_config.servers[0], "oldmaster");
        std::strcpy(m_config.servers[1], "old1");
        std::strcpy(m_config.servers[2], "old2");
        std::strcpy(m_config.servers[3], "old3");
        m_config.server_count = 4;
    }
    void TearDown() override { SetReverseLookup(nullptr); }

    // Simulators sharing one port, on 127.0.0.1 and then 127.0.0.2, 127.0.0.3, ...
    // (first: the 127.0.0.x address of the first one).
    void StartSims(const std::vector<std::vector<std::string>>& switches, int first = 1) {
        for (std::size_t i = 0; i < switches.size(); ++i) {
            std::vector<std::string> s = switches[i];
            s.insert(s.end(), {"--bind", "127.0.0." + std::to_string(first + static_cast<int>(i))});
            if (!m_sims.empty())
                s.insert(s.end(), {"--port", m_sims.front()->port_text()});
            m_sims.push_back(std::make_unique<sim_process>(s));
        }
        m_port = Q(m_sims.front()->port_text());
    }
    std::unique_ptr<CServerConfigDialog> Dialog(const QString& port) {
        std::strcpy(m_config.port, port.toLatin1().constData());
        auto d = std::make_unique<CServerConfigDialog>(
            &m_config, QByteArrayLiteral("/nonexistent/quarvelc.conf"));
        d->findChild<QLineEdit*>("portEdit")->setText(port);
        return d;
    }
    static QString Text(QDialog& d, const char* name) {
        return d.findChild<QLineEdit*>(QLatin1String(name))->text();
    }
    static QString Status(QDialog* d) { return d->findChild<QLabel*>("statusLabel")->text(); }
    static int Progress(QDialog* d) {
        return d->findChild<QProgressBar*>("searchProgressBar")->value();
    }

    tsc_config m_config;
    std::vector<std::unique_ptr<sim_process>> m_sims;
    QString m_port;
};

TEST_F(DetectionTest, MasterSearchFillsTheMasterField) {
    StartSims({{"--role", "M"}});
    CRecordedMessages messages;
    auto dialog = Dialog(m_port);
    EXPECT_EQ(dialog->DetectMaster(), CSearchDialog::kResultFound);
    EXPECT_EQ(Text(*dialog, "masterHostEdit"), Q(LoopbackName()));
    EXPECT_EQ(Text(*dialog, "portEdit"), m_port);
    EXPECT_EQ(Text(*dialog, "slave1HostEdit"), "old1");
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(DetectionTest, EmptyPortFieldSearchesOnTheDefaultPort) {
    try {
        StartSims({{"--role", "M", "--port", "12250"}});
    } catch (const std::exception& e) {
        GTEST_SKIP() << "port 12250 is taken here: " << e.what();
    }
    auto dialog = Dialog(QString());
    EXPECT_EQ(dialog->DetectMaster(), CSearchDialog::kResultFound);
    EXPECT_EQ(Text(*dialog, "portEdit"), "12250");
}

TEST_F(DetectionTest, MasterSearchIgnoresOtherRolesAndNamelessMasters) {
    struct Case {
        const char* name;
        std::vector<std::string> sim;
        int address;
        bool nameless;
    } cases[] = {
        // A master that answers with the letter of a slave.
        {"reply S", {"--role", "M", "--udp-reply", "SA"}, 1, false},
        // The first master decides, and its address has no host name.
        {"master without a name", {"--role", "M"}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_sims.clear();
        StartSims({c.sim}, c.address);
        SetReverseLookup(c.nameless ? &NoNameLookup : &TestLookup);
        CRecordedMessages messages;
        auto dialog = Dialog(m_port);
        dialog->SetSearchTiming(3, 200);
        EXPECT_EQ(dialog->DetectMaster(), CSearchDialog::kResultFailed);
        EXPECT_EQ(Text(*dialog, "masterHostEdit"), "oldmaster");
        ASSERT_EQ(messages.count(), 1);
        EXPECT_TRUE(messages.last().text.startsWith(
            "Cannot detect the License Server.\nPlase configure manually"));
    }
}

TEST_F(DetectionTest, SlaveSearchIgnoresTheMasterAndEmptiesSlavesNotFound) {
    StartSims({{"--role", "M"}, {"--role", "S"}});
    CRecordedMessages messages;
    auto dialog = Dialog(m_port);
    dialog->SetSearchTiming(3, 200);
    EXPECT_EQ(dialog->DetectSlaves(), CSearchDialog::kResultFound);
    EXPECT_EQ(Text(*dialog, "slave1HostEdit"), "slave2.test");
    EXPECT_EQ(Text(*dialog, "slave2HostEdit"), "");
    EXPECT_EQ(Text(*dialog, "slave3HostEdit"), "");
    EXPECT_EQ(Text(*dialog, "masterHostEdit"), "oldmaster");
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(DetectionTest, AbortAfterTwoSlavesKeepsBoth) {
    StartSims({{"--role", "S"}, {"--role", "P"}}, 2);
    CRecordedMessages messages;
    auto dialog = Dialog(m_port);
    QString title, firstStatus;
    OnModal abort(
        "searchSlaveDialog",
        [&](QDialog* d) {
            title = d->windowTitle();
            d->findChild<QPushButton*>("abortButton")->click();
            EXPECT_FALSE(d->findChild<QPushButton*>("abortButton")->isEnabled());
        },
        [](QDialog* d) { return Status(d) == "Searching the 3rd slave server..."; });
    EXPECT_EQ(dialog->DetectSlaves(), CSearchDialog::kResultFound);
    EXPECT_TRUE(abort.ran());
    EXPECT_EQ(title, "Slave Servers");
    const std::set<QString> found{Text(*dialog, "slave1HostEdit"), Text(*dialog, "slave2HostEdit")};
    EXPECT_EQ(found, (std::set<QString>{"slave2.test", "slave3.test"}));
    EXPECT_EQ(Text(*dialog, "slave3HostEdit"), "");
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(DetectionTest, AbortDuringMasterSearchChangesNothing) {
    StartSims({{"--role", "M", "--udp-silent"}});
    CRecordedMessages messages;
    auto dialog = Dialog(m_port);
    dialog->findChild<QLineEdit*>("portEdit")->setText(m_port);
    QString title, status;
    OnModal abort(
        "searchMasterDialog",
        [&](QDialog* d) {
            title = d->windowTitle();
            status = Status(d);
            d->reject(); // the Escape key
        },
        [](QDialog* d) { return Progress(d) >= 1; });
    EXPECT_EQ(dialog->DetectMaster(), CSearchDialog::kResultAborted);
    EXPECT_EQ(title, "Master Server");
    EXPECT_EQ(status, "Searching the master server...");
    EXPECT_EQ(Text(*dialog, "masterHostEdit"), "oldmaster");
    EXPECT_EQ(messages.count(), 0);
}

// The record has room for three slaves: the third ends the search, a fourth reply is
// never recorded.
TEST_F(DetectionTest, AtMostThreeSlavesAreRecorded) {
    StartSims({{"--role", "S"}, {"--role", "P"}, {"--role", "L"}, {"--role", "S"}}, 2);
    SearchRecord record;
    record.port = m_port.toStdString();
    CSearchSlaveDialog dialog(record, kSearchWaits);
    EXPECT_EQ(dialog.exec(), CSearchDialog::kResultFound);
    EXPECT_EQ(record.count, 4);
    std::set<std::string> names(record.hosts.begin() + 1, record.hosts.end());
    EXPECT_EQ(names.size(), 3u);
    for (const std::string& n : names)
        EXPECT_TRUE(n == "slave2.test" || n == "slave3.test" || n == "slave4.test" ||
                    n == "slave5.test")
            << n;
    EXPECT_LT(Progress(&dialog), kSearchWaits) << "the search went on after the third slave";
}

TEST_F(DetectionTest, UnusablePortEndsAtOnceWithOneMessage) {
    for (const char* port : {"0", "no-such-service-here"}) {
        SCOPED_TRACE(port);
        CRecordedMessages messages;
        auto dialog = Dialog(QLatin1String(port));
        EXPECT_EQ(dialog->DetectSlaves(), CSearchDialog::kResultFailed);
        EXPECT_EQ(messages.count(), 1);
        EXPECT_EQ(Text(*dialog, "slave1HostEdit"), "old1");
    }
}

// A dialog destroyed while its worker waits stops the worker first: no hang, and no
// event reaches the destroyed dialog.
TEST_F(DetectionTest, DestroyingTheDialogStopsTheWorker) {
    StartSims({{"--role", "S", "--udp-silent"}});
    SearchRecord record;
    record.port = m_port.toStdString();
    auto* dialog = new CSearchSlaveDialog(record, kSearchWaits);
    OnModal destroy(
        "searchSlaveDialog", [](QDialog* d) { delete d; },
        [](QDialog* d) { return Progress(d) >= 1; });
    QElapsedTimer clock;
    clock.start();
    dialog->exec();
    EXPECT_TRUE(destroy.ran());
    EXPECT_LT(clock.elapsed(), 10000);
    QApplication::processEvents();
}

} // namespace
