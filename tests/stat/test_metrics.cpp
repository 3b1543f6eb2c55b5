// `teskstat metrics` against the simulator as a process: the figures of the exposition,
// hostile names escaped so that promtool accepts the output, a dead or silent server within
// the scrape bound, and the monitoring files of packaging/ checked against what the exporter
// writes.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <chrono>
#include <gtest/gtest.h>
#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include "metrics_test.h"
#include "sim_process.h"
#include "stat_test.h"
#include "temp_dir.h"
#include "tesk/frame/toolcore.h"

namespace {

using metrics_test::Find;
using metrics_test::Parse;
using metrics_test::Value;
using stat_test::Outcome;
using stat_test::RunIn;
using tesk_test::client_config_file;
using tesk_test::sim_process;

// Runs the metrics subcommand against simulator processes, parses the printed exposition into
// samples and looks these up by metric name and labels. A test starts the simulator first, then
// writes the client configuration from it, then runs the command; both objects must live until the
// run is over. Checks that need promtool come last in their tests, so that skipping them where it
// is missing loses nothing else. The Monitoring tests collect the metric names from the packaged
// rules and dashboard and compare them with the names one real run exports.
std::string Me() {
    return LogonUserName().toStdString();
}

std::string HostileData() {
    return TESK_SOURCE_DIR "/tests/stat/data/hostile.json";
}

TEST(Metrics, SeatsUsersLeasesAndServers) {
    // The simulator comes before the configuration, which is made from it, and both stay in scope
    // while RunIn talks to the server.
    sim_process sim({}, stat_test::ApplicationsData());
    client_config_file config(sim);
    const Outcome r = RunIn({"metrics"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    const auto samples = Parse(r.out);
    EXPECT_EQ(Value(samples, "tesk_up"), 1);
    // A lookup need not name every label of a sample: the same metric is asked for by slot and
    // host in this test and by slot alone in the next one. These two labels pick out one
    // application and are the base the lambdas below add to.
    const std::map<std::string, std::string> drafting = {{"application", "0x00001A2B"},
                                                         {"application_name", "Drafting Studio"}};
    EXPECT_EQ(Value(samples, "tesk_application_seats_max", drafting), 10);
    EXPECT_EQ(Value(samples, "tesk_application_seats_used", drafting), 2);
    // Seats add up: 10 at most less 2 used leaves 8.
    EXPECT_EQ(Value(samples, "tesk_application_seats_available", drafting), 8);
    auto option = [&](const char* number, const char* name) {
        auto labels = drafting;
        labels["option"] = number;
        labels["option_name"] = name;
        return labels;
    };
    EXPECT_EQ(Value(samples, "tesk_option_seats_max", option("10001", "Base Drafting")), 8);
    EXPECT_EQ(Value(samples, "tesk_option_seats_used", option("10001", "Base Drafting")), 2);
    EXPECT_EQ(Value(samples, "tesk_option_seats_reserved", option("10001", "Base Drafting")), 2);
    // Available is 8 at most less 2 used, which is 6. The 2 reserved seats are not taken off as
    // well; that would give 4.
    EXPECT_EQ(Value(samples, "tesk_option_seats_available", option("10001", "Base Drafting")), 6);
    EXPECT_EQ(Value(samples, "tesk_option_seats_max", option("10004", "Batch Render")), 2);
    EXPECT_EQ(Find(samples, "tesk_option_seats_max").size(), 8u); // 4 + 2 + 2 + 0 options
    // The serial is compared as text, so its leading zeros have to survive: "00042", not 42.
    EXPECT_EQ(Value(samples, "tesk_application_info",
                    {{"application", "0x10000003"}, {"version", "3"}, {"serial", "00042"}}),
              1);

    // Users by type and state, the empty pairs as 0.
    auto users = [&](const char* type, const char* state) {
        auto labels = drafting;
        labels["type"] = type;
        labels["state"] = state;
        return Value(samples, "tesk_application_users", labels);
    };
    // The two logged_in users of this application, alice and the operator, match the 2 used seats
    // expected above.
    EXPECT_EQ(users("permanent", "logged_in"), 1);  // alice
    EXPECT_EQ(users("permanent", "logged_out"), 1); // carol
    EXPECT_EQ(users("ephemeral", "logged_in"), 1);  // the operator
    EXPECT_EQ(users("ephemeral", "logged_out"), 1); // bob
    EXPECT_EQ(Value(samples, "tesk_application_users",
                    {{"application", "0x20000004"}, {"type", "permanent"}, {"state", "logged_in"}}),
              0);
    // Leases per user, type and use: the operator holds 10001 permanent and in use, 10002
    // ephemeral in use, 10003 ephemeral not in use.
    auto leases = [&](const std::string& user, const char* type, const char* inUse) {
        auto labels = drafting;
        labels["user"] = user;
        labels["type"] = type;
        labels["in_use"] = inUse;
        return Value(samples, "tesk_user_leases", labels);
    };
    // The operator's name is that of the account running the tests, so it is looked up through
    // Me() and not written out.
    EXPECT_EQ(leases(Me(), "permanent", "true"), 1);
    EXPECT_EQ(leases(Me(), "ephemeral", "true"), 1);
    EXPECT_EQ(leases(Me(), "ephemeral", "false"), 1);
    EXPECT_EQ(leases(Me(), "permanent", "false"), 0);
    EXPECT_EQ(leases("carol", "permanent", "true"), 0); // holds nothing (405): zeros

    const std::map<std::string, std::string> slot0 = {{"slot", "0"}, {"host", "127.0.0.1"}};
    EXPECT_EQ(Value(samples, "tesk_server_up", slot0), 1);
    auto role = [&](const char* word) {
        auto labels = slot0;
        labels["role"] = word;
        return Value(samples, "tesk_server_role", labels);
    };
    // Each role has its own sample, 1 for the role the server has and 0 for the others, so a
    // change of role moves the 1 between existing series.
    EXPECT_EQ(role("master"), 1);
    EXPECT_EQ(role("slave"), 0);
    EXPECT_EQ(role("waiting_slave"), 0);
    EXPECT_EQ(Value(samples, "tesk_session_server_info", slot0), 1);
    // The system clock is used because the exported timestamp counts seconds since the Unix epoch;
    // 60 s leaves room for a slow machine.
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(Value(samples, "tesk_scrape_timestamp_seconds"), now, 60);
    EXPECT_GE(Value(samples, "tesk_scrape_duration_seconds"), 0);
}

// A slave answers while the master is down: the session goes to slot 1 and the roles say so.
TEST(Metrics, SlaveServingInPlaceOfTheMaster) {
    int port = 0;
    {
        sim_process probe;
        port = probe.port();
    }
    // The slave takes another loopback address but the same port, because the configuration below
    // has one port for both hosts.
    sim_process slave({"--bind", "127.0.0.2", "--port", std::to_string(port), "--role", "P"},
                      stat_test::ApplicationsData());
    client_config_file config({"127.0.0.1", "127.0.0.2"}, std::to_string(port));
    const Outcome r = RunIn({"metrics", "--timeout", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto samples = Parse(r.out);
    // tesk_up is 1 although slot 0 is down: it tells that the scrape got its session, while
    // tesk_server_up tells of each server.
    EXPECT_EQ(Value(samples, "tesk_up"), 1);
    EXPECT_EQ(Value(samples, "tesk_server_up", {{"slot", "0"}}), 0);
    EXPECT_EQ(Value(samples, "tesk_server_role", {{"slot", "0"}, {"role", "master"}}), 0);
    EXPECT_EQ(Value(samples, "tesk_server_role", {{"slot", "1"}, {"role", "slave"}}), 1);
    EXPECT_EQ(Value(samples, "tesk_session_server_info", {{"slot", "1"}, {"host", "127.0.0.2"}}),
              1);
}

TEST(Metrics, HostileNamesAreEscapedAndPromtoolAcceptsThem) {
    sim_process sim({}, HostileData());
    client_config_file config(sim);
    const Outcome r = RunIn({"metrics"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto samples = Parse(r.out);
    EXPECT_EQ(Value(samples, "tesk_up"), 1);
    // The names come back as they reach the program (bytes that are no UTF-8 as the encoding
    // layer shows them); quotes and backslashes are escaped in the text.
    const std::vector<metrics_test::Sample> info = Find(samples, "tesk_application_info");
    // Asserted, not expected, because info[0] is read next.
    ASSERT_EQ(info.size(), 1u);
    const std::string name = info[0].labels.at("application_name");
    EXPECT_EQ(name.rfind("Evil \"Inc\" \\ 製図", 0), 0u) << name;
    EXPECT_NE(name.find("end"), std::string::npos) << name;
    // The sample above was compared after parsing; this looks at the raw output, where each quote
    // has become \" and each backslash \\.
    EXPECT_NE(r.out.find("application_name=\"Evil \\\"Inc\\\" \\\\ 製図"), std::string::npos);
    // The comma in this user name also separates labels in the format. Within the quotes it is
    // plain text and must not split the value.
    EXPECT_EQ(Value(samples, "tesk_user_leases",
                    {{"user", "x\"y,z\\ 田中"}, {"type", "ephemeral"}, {"in_use", "true"}}),
              1);
    EXPECT_EQ(
        Find(samples, "tesk_option_seats_max", {{"option_name", "Opt \"q\" \\back\\ \u202eRTL"}})
            .size(),
        1u);
    // Every line is one sample or one comment: nothing a name holds broke a line.
    std::istringstream lines(r.out);
    // An empty line fails too, so a raw line feed in a name would be noticed whatever followed it.
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.rfind("# ", 0) == 0 || line.rfind("tesk_", 0) == 0) << line;

    if (!metrics_test::HavePromtool())
        GTEST_SKIP() << "promtool is not installed (Debian's prometheus package; tools/setup.sh "
                        "installs it)";
    tesk_test::temp_dir dir;
    const Outcome check = metrics_test::Promtool(dir.path(), {"check", "metrics"}, r.out);
    EXPECT_EQ(check.code, 0) << check.out << "\n" << r.out;
}

// The serializer behind both metrics and serve escapes a line feed too (the protocol cannot
// carry one in a name, so no server sends it, but the exposition must stay intact).
TEST(Metrics, LineFeedsInLabelValuesAreEscaped) {
    // The family is built by hand and no simulator runs, as the value needed here cannot come from
    // a server.
    prometheus::MetricFamily f{"tesk_up", "help", prometheus::MetricType::Gauge, {}};
    prometheus::ClientMetric m;
    m.label = {{"host", "a\nb\"c\\d 製"}};
    m.gauge.value = 1;
    f.metric.push_back(m);
    const std::string text = prometheus::TextSerializer().Serialize({f});
    // The line feed is written as a backslash and an n, so the sample stays on one line and ends
    // with its value, 1.
    EXPECT_NE(text.find("tesk_up{host=\"a\\nb\\\"c\\\\d 製\"} 1\n"), std::string::npos) << text;
    if (!metrics_test::HavePromtool())
        GTEST_SKIP() << "promtool is not installed";
    tesk_test::temp_dir dir;
    const Outcome check = metrics_test::Promtool(dir.path(), {"check", "metrics"}, text);
    EXPECT_EQ(check.code, 0) << check.out;
}

// A server that is gone, and one that accepts connections and never says a word: the scrape
// ends within its bound, with the server unreachable and tesk_up 0, and still exits 0.
TEST(Metrics, DeadAndSilentServersWithinTheBound) {
    const struct {
        const char* what;
        std::vector<std::string> switches;
        bool stop;
    } rows[] = {
        {"dead", {}, true},
        {"silent", {"--silent", "--udp-silent"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The server is started for the dead row as well, so that the configuration names a port
        // that was really served. It is stopped only after the configuration has been made from
        // it.
        sim_process sim(row.switches, stat_test::ApplicationsData());
        client_config_file config(sim);
        if (row.stop)
            sim.stop();
        tesk_test::temp_dir dir;
        const auto start = std::chrono::steady_clock::now();
        // The real program is run, not RunIn: RunProgram ends it after 60 s, so a scrape that
        // hangs fails the checks below instead of blocking the tests.
        const Outcome r = stat_test::RunProgram(dir.path(), {"metrics", "--timeout", "2"});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The exit code is 0 because the failure is reported in the metrics, as tesk_up 0, and the
        // output must still be usable.
        EXPECT_EQ(r.code, 0) << r.err;
        // The bound given is 2 s; the other 4 s allow for starting and ending the process.
        EXPECT_LT(seconds, 6.0);
        const auto samples = Parse(r.out);
        EXPECT_EQ(Value(samples, "tesk_up"), 0);
        EXPECT_EQ(Value(samples, "tesk_server_up", {{"slot", "0"}}), 0);
        // Samples about applications and the session are absent, not 0: without a session there is
        // nothing to say about them.
        EXPECT_TRUE(Find(samples, "tesk_application_info").empty());
        EXPECT_TRUE(Find(samples, "tesk_session_server_info").empty());
        EXPECT_FALSE(r.err.empty());
        // Only the silent server has to use up the time limit. A stopped one can fail earlier, so
        // its message is merely required to exist.
        if (!row.stop) {
            EXPECT_NE(r.err.find("did not finish within 2 s"), std::string::npos) << r.err;
        }
    }
}

TEST(Metrics, FormSwitchesAndListenDoNotApply) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"metrics", "--json"}, {"serve", "--csv"}}) {
        // No simulator is needed, as the switch is refused before any scrape. For serve this also
        // means that the call returns.
        const Outcome r = RunIn(args);
        EXPECT_EQ(r.code, 64);
        EXPECT_NE(r.err.find("writes the metrics format only"), std::string::npos) << r.err;
    }
}

// ----------------------------------------------------------------- packaging/monitoring

QByteArray ReadSource(const char* path) {
    QFile f(QString::fromLatin1(TESK_SOURCE_DIR) + QLatin1Char('/') + QLatin1String(path));
    // EXPECT and not ASSERT, which cannot be used in a function returning a value. A file that
    // does not open fails the test and reads as empty.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path;
    return f.readAll();
}

// The metric names an expression text uses.
QSet<QString> MetricNames(const QString& text) {
    // The underscore after tesk is part of the pattern, so names such as tesk-alerts are not taken
    // for metrics.
    static const QRegularExpression name(QStringLiteral("\\btesk_[a-z_]+\\b"));
    QSet<QString> names;
    for (const auto& m : name.globalMatch(text))
        names.insert(m.captured());
    return names;
}

// The names come from a run with a live server, so samples that are left out without a session are
// included.
QSet<QString> ExportedNames() {
    sim_process sim({}, stat_test::ApplicationsData());
    client_config_file config(sim);
    const Outcome r = RunIn({"metrics"});
    EXPECT_EQ(r.code, 0) << r.err;
    QSet<QString> names;
    for (const auto& s : Parse(r.out))
        names.insert(QString::fromStdString(s.name));
    return names;
}

TEST(Monitoring, RulesPassPromtoolAndTheirUnitTests) {
    const QSet<QString> exported = ExportedNames();
    const QString rules = QString::fromUtf8(ReadSource("packaging/monitoring/tesk-alerts.yml"));
    // The whole file is searched, not only its expressions. The check goes one way: an exported
    // metric that no rule uses is fine. It runs before the promtool test, so it also holds where
    // the tool is missing.
    for (const QString& n : MetricNames(rules))
        EXPECT_TRUE(exported.contains(n)) << n.toStdString() << " is not exported";
    if (!metrics_test::HavePromtool())
        GTEST_SKIP() << "promtool is not installed";
    tesk_test::temp_dir dir;
    const Outcome check = metrics_test::Promtool(
        dir.path(), {"check", "rules", TESK_SOURCE_DIR "/packaging/monitoring/tesk-alerts.yml"});
    EXPECT_EQ(check.code, 0) << check.out;
    // The check above covers the form of the rules; this one runs them against the cases in the
    // test data.
    const Outcome test = metrics_test::Promtool(
        dir.path(), {"test", "rules", TESK_SOURCE_DIR "/tests/stat/data/tesk-alerts-test.yml"});
    EXPECT_EQ(test.code, 0) << test.out;
}

TEST(Monitoring, DashboardShowsSeatsAndServersOfExportedMetrics) {
    QJsonParseError e{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(ReadSource("packaging/monitoring/tesk-dashboard.json"), &e);
    ASSERT_EQ(e.error, QJsonParseError::NoError) << e.errorString().toStdString();
    const QJsonArray panels = doc.object().value(QStringLiteral("panels")).toArray();
    ASSERT_FALSE(panels.isEmpty());
    // Collects the names from each panel's targets. A panel without targets adds none, since a
    // missing value converts to an empty array.
    QSet<QString> used;
    for (const QJsonValue& p : panels)
        for (const QJsonValue& t : p.toObject().value(QStringLiteral("targets")).toArray())
            used += MetricNames(t.toObject().value(QStringLiteral("expr")).toString());
    // These must be found before the comparison below means anything: with an empty set, that loop
    // would pass without checking a name.
    for (const char* wanted :
         {"tesk_option_seats_used", "tesk_option_seats_max", "tesk_application_seats_used",
          "tesk_application_seats_max", "tesk_server_up", "tesk_server_role"})
        EXPECT_TRUE(used.contains(QLatin1String(wanted))) << wanted;
    const QSet<QString> exported = ExportedNames();
    for (const QString& n : used)
        EXPECT_TRUE(exported.contains(n)) << n.toStdString() << " is not exported";
}

} // namespace
