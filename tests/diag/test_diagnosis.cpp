// The report engine against the simulator: which inspections run, the result block,
// the error blocks with their advice, and the licence inspection's failures.
#include "tesk/diag/diagnosis.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>

#include "diag_test.h"
#include "sim_process.h"
#include "tesk/tesk.h"

namespace {

using namespace tesk::diag;
using tesk_test::sim_process;

// Waits of the type inspection in these tests: short, so a silent server costs a second.
constexpr int kShortWaitMs = 100;

struct Report {
    QString text;
    CDiagnosis engine{[this](const QString& piece) { text += piece; }, kShortWaitMs};
};

QString Header(const QString& host, const QString& port) {
    return QStringLiteral("Diagnosing the server:\n  address: %1\n  port: %2\n").arg(host, port);
}

QString Result(const QString& host, const QString& port, const char* type) {
    return QStringLiteral("\nResult of the diagnosis:\n  address: %1\n  port: %2\n  type: %3\n"
                          "  status: The server is running normally.\n")
        .arg(host, port, QString::fromLatin1(type));
}

bool SawCommand(const sim_process& sim, const std::string& word) {
    for (const auto& r : sim.requests())
        if (!r.lines.empty() && r.lines.front() == word)
            return true;
    return false;
}

class Diagnosis : public ::testing::Test {
protected:
    void SetUp() override { DiagTestApp(); }
};

TEST_F(Diagnosis, EveryRolePassesWithItsTypeLine) {
    const struct {
        const char* letter;
        const char* type;
        bool sessionExpected;
    } rows[] = {
        {"M", "Running as the Master Server", true},
        {"P", "Running as the Slave Server", true},
        {"L", "Running as the Local Server", true},
        {"S", "Waiting as the Slave Server", false}, // no connection, no licence inspection
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.letter);
        sim_process sim({"--role", row.letter});
        Report r;
        const QString port = Q(sim.port_text());
        EXPECT_EQ(r.engine.Run("127.0.0.1", port, DiagOptions()), CDiagnosis::Outcome::kPassed);
        QString expected = Header(QStringLiteral("127.0.0.1"), port) +
                           QStringLiteral("Detecting the License Server...OK\n");
        if (row.sessionExpected)
            expected += QStringLiteral(
                "Connecting to the License Server...OK\nConfirming the License...OK\n");
        expected += Result(QStringLiteral("127.0.0.1"), port, row.type);
        EXPECT_EQ(r.text, expected);
        if (row.sessionExpected) {
            EXPECT_TRUE(sim.wait_for_requests(1));
        }
        EXPECT_EQ(SawCommand(sim, "ENUMAPP"), row.sessionExpected);
    }
}

TEST_F(Diagnosis, WithoutTypeInspectionTheMasterTextIsShown) {
    sim_process sim({"--role", "P"});
    Report r;
    DiagOptions options;
    options.type = false;
    options.license = false;
    const QString port = Q(sim.port_text());
    EXPECT_EQ(r.engine.Run("localhost", port, options), CDiagnosis::Outcome::kPassed);
    EXPECT_EQ(r.text,
              Header(QStringLiteral("localhost"), port) +
                  QStringLiteral("Connecting to the License Server...OK\n") +
                  Result(QStringLiteral("localhost"), port, "Running as the Master Server"));
}

TEST_F(Diagnosis, EmptyHostWritesNothing) {
    Report r;
    EXPECT_EQ(r.engine.Run(QByteArray(), QStringLiteral("12250"), DiagOptions()),
              CDiagnosis::Outcome::kNoHost);
    EXPECT_TRUE(r.text.isEmpty());
}

TEST_F(Diagnosis, SilentServerEndsTheRunWithNoReplyAdvice) {
    sim_process sim({"--udp-silent"});
    Report r;
    const QString port = Q(sim.port_text());
    EXPECT_EQ(r.engine.Run("127.0.0.1", port, DiagOptions()), CDiagnosis::Outcome::kFailed);
    EXPECT_EQ(r.text, Header(QStringLiteral("127.0.0.1"), port) +
                          QStringLiteral("Detecting the License Server...Error\n") +
                          LoadText(kAdviceNoReply));
    EXPECT_TRUE(r.text.contains(QStringLiteral("did not respond to the server type")));
}

TEST_F(Diagnosis, RefusedConnectionGivesErrorBlockWithPortAdvice) {
    Report r;
    DiagOptions options;
    options.type = false;
    const QString port = Q(ClosedPort());
    EXPECT_EQ(r.engine.CheckConnection("127.0.0.1", port), kConnectFailed);
    EXPECT_EQ(
        r.text,
        QStringLiteral("Connecting to the License Server...Error\nerror=%1: %2\n"
                       "Please confirm the service port number. The number of the server might be "
                       "different.")
            .arg(ECONNREFUSED)
            .arg(QString::fromLocal8Bit(std::strerror(ECONNREFUSED))));
    r.text.clear();
    EXPECT_EQ(r.engine.Run("127.0.0.1", port, options), CDiagnosis::Outcome::kFailed);
    EXPECT_FALSE(r.text.contains(QStringLiteral("Confirming"))); // the run ended there
}

TEST_F(Diagnosis, UnresolvableHostEndsTheTypeInspectionWithHostAdvice) {
    Report r;
    const QByteArray host = "no-such-server.invalid";
    EXPECT_EQ(r.engine.CheckServerType(host, QStringLiteral("12250")), kTypeNoHost);
    EXPECT_EQ(r.text, QStringLiteral("Detecting the License Server...Error\nerror=%1: %2\n")
                              .arg(EAI_NONAME)
                              .arg(QString::fromLocal8Bit(gai_strerror(EAI_NONAME))) +
                          LoadText(kAdviceHostName));
    EXPECT_TRUE(
        r.text.endsWith(QStringLiteral("3. Is the DNS or WINS server running normally?\n")));
    r.text.clear();
    EXPECT_EQ(r.engine.Run(host, QStringLiteral("12250"), DiagOptions()),
              CDiagnosis::Outcome::kFailed);
    EXPECT_FALSE(r.text.contains(QStringLiteral("Connecting")));
}

// A server that keeps talking and keeps the connection open: the inspection stops reading
// after its byte limit instead of waiting for the server or out its ten-second time limit.
TEST_F(Diagnosis, ConnectionToAChattyServerEndsAtTheByteLimit) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    std::thread server([listener, &done] {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1)
            return;
        int peer = ::accept(listener, nullptr, nullptr);
        const std::string words(64 * 1024, 'x'); // far more than the limit, within the buffers
        ::send(peer, words.data(), words.size(), MSG_NOSIGNAL);
        pollfd finished{done[0], POLLIN, 0}; // open until the inspection returned (at most 5 s)
        ::poll(&finished, 1, 5000);
        ::close(peer);
    });
    Report r;
    const auto start = std::chrono::steady_clock::now();
    const int result = r.engine.CheckConnection("127.0.0.1", QString::number(ntohs(a.sin_port)));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(::write(done[1], "x", 1), 1);
    server.join();
    ::close(done[0]);
    ::close(done[1]);
    ::close(listener);
    EXPECT_EQ(result, 0);
    EXPECT_LT(elapsed, std::chrono::seconds(3));
    EXPECT_EQ(r.text, QStringLiteral("Connecting to the License Server...OK\n"));
}

TEST_F(Diagnosis, PortThatNamesNothingIsReportedWithPortAdvice) {
    const struct {
        const char* name;
        bool type;
    } rows[] = {{"type inspection", true}, {"connection inspection", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Report r;
        DiagOptions options;
        options.type = row.type;
        EXPECT_EQ(r.engine.Run("127.0.0.1", QStringLiteral("0"), options),
                  CDiagnosis::Outcome::kFailed);
        EXPECT_TRUE(r.text.contains(QStringLiteral("...Error\nerror=%1: ").arg(EAI_SERVICE)));
        EXPECT_TRUE(r.text.endsWith(LoadText(kAdviceRefused)));
    }
}

TEST_F(Diagnosis, BrokenLicenceInformationGivesLicenceAdvice) {
    for (const char* status : {"503", "501"}) {
        SCOPED_TRACE(status);
        sim_process sim({"--keypod", status});
        Report r;
        const QString port = Q(sim.port_text());
        EXPECT_EQ(r.engine.Run("127.0.0.1", port, DiagOptions()), CDiagnosis::Outcome::kFailed);
        EXPECT_TRUE(r.text.endsWith(QStringLiteral("Confirming the License...Error\n") +
                                    LoadText(kAdviceLicense)));
        EXPECT_FALSE(r.text.contains(QStringLiteral("Result of the diagnosis")));
        EXPECT_EQ(r.engine.CheckLicense("127.0.0.1", port), kLicenseBroken);
    }
}

TEST_F(Diagnosis, FailedSessionOpenShowsTheLibraryCodeAndText) {
    const struct {
        const char* name;
        std::vector<std::string> switches; // empty: nothing listens on the port
        int code;
    } rows[] = {
        {"refused", {}, TSC_E_REFUSED},
        {"greeting with another status", {"--greeting-200"}, TSC_E_SERVER},
        {"key exchange refused", {"--refuse-key"}, TSC_E_GREETING},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<sim_process> sim;
        std::string port = ClosedPort();
        if (!row.switches.empty()) {
            sim = std::make_unique<sim_process>(row.switches);
            port = sim->port_text();
        }
        Report r;
        EXPECT_EQ(r.engine.CheckLicense("127.0.0.1", Q(port)), kLicenseFailed);
        EXPECT_EQ(r.text,
                  QStringLiteral(
                      "Confirming the License...Error\n\nERROR: cannot connect server [%1:%2]\n")
                      .arg(row.code)
                      .arg(QString::fromLatin1(tsc_strerror(row.code))));
    }
    Report r;
    r.engine.CheckLicense("127.0.0.1", Q(ClosedPort()));
    EXPECT_TRUE(r.text.contains(QStringLiteral("[-17:connection refused]")));
}

TEST_F(Diagnosis, FailedEnumappShowsInternalError) {
    sim_process sim({"--close-mid-body", "--fault-on", "ENUMAPP"});
    Report r;
    EXPECT_EQ(r.engine.CheckLicense("127.0.0.1", Q(sim.port_text())), kLicenseFailed);
    static const QRegularExpression line(
        QStringLiteral("^Confirming the License\\.\\.\\.Error\n\nERROR: internal "
                       "error \\[(-\\d+):(.+)\\]\n$"));
    const QRegularExpressionMatch m = line.match(r.text);
    ASSERT_TRUE(m.hasMatch()) << r.text.toStdString();
    const int code = m.captured(1).toInt();
    EXPECT_EQ(m.captured(2), QString::fromLatin1(tsc_strerror(code)));
}

} // namespace
