// Every subcommand against the simulator as a process: the JSON shape, the requests on
// the wire, the release rule, and the exit codes of refusals and failures.
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

#include "sim_process.h"
#include "stat_test.h"
#include "tesk/frame/toolcore.h"

namespace {

using stat_test::ApplicationsData;
using stat_test::Outcome;
using stat_test::RunIn;
using tesk_test::client_config_file;
using tesk_test::sim_process;

// Gives the logon name of the account the tests run under, which differs between machines.
// Expected outputs are therefore built with Me() instead of a literal name, and the tests count on
// the simulator listing a user of that name.
std::string Me() {
    return LogonUserName().toStdString();
}

// Picks from the simulator's request log those whose first line is exactly the given word, in log
// order. The empty check comes first because r.lines[0] must not be read on a request without
// lines. The log grows over the life of the simulator, so after a second command the count still
// includes the requests of the first; several tests use this to show that nothing new was sent.
std::vector<tesk_test::sim_request> Requests(const sim_process& sim, const std::string& word) {
    std::vector<tesk_test::sim_request> out;
    for (const auto& r : sim.requests())
        if (!r.lines.empty() && r.lines[0] == word)
            out.push_back(r);
    return out;
}

// QJsonObject gives its keys in sorted order, so expected lists must be written alphabetically and
// not in the order of output. Comparing the whole list makes a test fail on an extra field as well
// as on a missing one.
QStringList Keys(const QJsonObject& o) {
    return o.keys();
} // sorted

// GoogleTest builds a new fixture for each TEST_F, so every such test begins with its own
// simulator, an empty request log and the unchanged application data. A lease released in one test
// is held again in the next.
class Subcommands : public ::testing::Test {
protected:
    Outcome Stat(std::vector<std::string> args) {
        // The option is put in front, so the subcommand and its operands keep their order behind
        // it. args is a by-value copy, which leaves the caller's vector, such as a row of a test
        // table, unchanged.
        args.insert(args.begin(), {"--config", config.path()});
        return RunIn(args);
    }
    // The order of these two members matters: members are initialised in declaration order and
    // config is built from sim. They are destroyed in reverse, so the configuration goes before
    // the simulator it points to.
    sim_process sim{{}, ApplicationsData()};
    client_config_file config{sim};
};

TEST_F(Subcommands, AppsJsonShapeFromTheLocatedConfiguration) {
    // No --config: the configuration is found the way the suite finds it.
    const Outcome r = RunIn({"--json", "apps"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    const QJsonObject doc = r.Json();
    EXPECT_EQ(Keys(doc), (QStringList{"command", "items"}));
    EXPECT_EQ(doc.value("command").toString(), QStringLiteral("apps"));
    const QJsonArray items = doc.value("items").toArray();
    // This has to be an ASSERT, because the elements 0 and 2 are read below and an index past the
    // end of a QJsonArray is not allowed.
    ASSERT_EQ(items.size(), 4);
    const QJsonObject first = items[0].toObject();
    EXPECT_EQ(Keys(first), (QStringList{"available_users", "code", "max_users", "name", "options",
                                        "serial", "used_users", "version"}));
    EXPECT_EQ(first.value("code").toString(), QStringLiteral("0x00001A2B"));
    EXPECT_EQ(first.value("name").toString(), QStringLiteral("Drafting Studio"));
    EXPECT_EQ(first.value("version").toInteger(), 5);
    EXPECT_EQ(first.value("serial").toString(), QStringLiteral("10234"));
    EXPECT_EQ(first.value("options").toInteger(), 4);
    EXPECT_EQ(first.value("max_users").toInteger(), 10);
    EXPECT_EQ(first.value("used_users").toInteger(), 2);
    // Available is the maximum less the used seats: 10 - 2 = 8.
    EXPECT_EQ(first.value("available_users").toInteger(), 8);
    // Serial numbers keep their five digits.
    EXPECT_EQ(items[2].toObject().value("serial").toString(), QStringLiteral("00042"));
    // The users' seats come from ENUMOPTCNTS with the number 0 (written 0x0000).
    const auto counts = Requests(sim, "ENUMOPTCNTS");
    // One counter request for each of the four applications listed. The options subcommand
    // differs: it puts the numbers of one application's options into a single request.
    ASSERT_EQ(counts.size(), 4u);
    EXPECT_EQ(counts[0].lines, (std::vector<std::string>{"ENUMOPTCNTS", "apl-code: 0x00001A2B",
                                                         "option-number: 0x0000"}));
    EXPECT_TRUE(counts[0].enciphered);
}

TEST_F(Subcommands, OptionsByNameWithOneCountsRequest) {
    // The application is named in another letter case than the server's "Drafting Studio", and
    // --json stands after the subcommand instead of before it. Both must work, and the document
    // then names the application by its code.
    const Outcome r = Stat({"options", "drafting STUDIO", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const QJsonObject doc = r.Json();
    EXPECT_EQ(doc.value("application").toString(), QStringLiteral("0x00001A2B"));
    const QJsonArray items = doc.value("items").toArray();
    ASSERT_EQ(items.size(), 4);
    const QJsonObject base = items[0].toObject();
    EXPECT_EQ(Keys(base), (QStringList{"available_users", "code", "max_users", "name", "number",
                                       "reserved_users", "used_users"}));
    EXPECT_EQ(base.value("number").toInteger(), 10001);
    EXPECT_EQ(base.value("code").toString(), QStringLiteral("0x0101"));
    EXPECT_EQ(base.value("name").toString(), QStringLiteral("Base Drafting"));
    EXPECT_EQ(base.value("max_users").toInteger(), 8);
    EXPECT_EQ(base.value("used_users").toInteger(), 2);
    EXPECT_EQ(base.value("reserved_users").toInteger(), 2);
    // Available is 8 - 2 = 6, the maximum less the used seats. The 2 reserved seats are reported
    // beside it but not taken off; doing so would give 4.
    EXPECT_EQ(base.value("available_users").toInteger(), 6);
    EXPECT_EQ(items[3].toObject().value("name").toString(), QStringLiteral("Batch Render"));

    const auto counts = Requests(sim, "ENUMOPTCNTS");
    ASSERT_EQ(counts.size(), 1u);
    // The whole request is compared, so the order of the option numbers counts too: it is the
    // order in which the options are listed.
    EXPECT_EQ(counts[0].lines,
              (std::vector<std::string>{"ENUMOPTCNTS", "apl-code: 0x00001A2B",
                                        "option-number: 10001", "option-number: 10002",
                                        "option-number: 10003", "option-number: 10004"}));
    // An application without options sends no counter request at all.
    const Outcome none = Stat({"--json", "options", "0x20000004"});
    ASSERT_EQ(none.code, 0) << none.err;
    EXPECT_TRUE(none.Items().isEmpty());
    // Still the one request of the first command. The log is cumulative, so a count of 2 would
    // mean that the application without options had caused a request.
    EXPECT_EQ(Requests(sim, "ENUMOPTCNTS").size(), 1u);
}

TEST_F(Subcommands, UsersHoldersAndUsedOptions) {
    // The code is given as 0x1a2b, in lower case and without leading zeros, and must find the same
    // application as 0x00001A2B.
    const Outcome users = Stat({"--csv", "users", "0x1a2b"});
    ASSERT_EQ(users.code, 0) << users.err;
    EXPECT_EQ(users.out,
              "name,type,state\n" + Me() +
                  ",ephemeral,logged_in\nalice,permanent,logged_in\nbob,ephemeral,logged_out\n"
                  "carol,permanent,logged_out\n");

    // Both operands are names. "plot export" is matched without regard to case and turned into the
    // number 10002, which is checked in the document and again in the request that reached the
    // simulator.
    const Outcome holders = Stat({"--json", "holders", "Drafting Studio", "plot export"});
    ASSERT_EQ(holders.code, 0) << holders.err;
    EXPECT_EQ(holders.Json().value("option").toInteger(), 10002);
    const QJsonArray h = holders.Items();
    ASSERT_EQ(h.size(), 1);
    EXPECT_EQ(h[0].toObject(),
              (QJsonObject{{"name", QString::fromStdString(Me())}, {"type", "ephemeral"}}));
    const auto sent = Requests(sim, "ENUMOPTUSERS");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].lines[2], "option-number: 10002");

    const Outcome used = Stat({"--json", "used", "Drafting Studio", Me()});
    ASSERT_EQ(used.code, 0) << used.err;
    EXPECT_EQ(used.Json().value("user").toString(), QString::fromStdString(Me()));
    const QJsonArray u = used.Items();
    ASSERT_EQ(u.size(), 3);
    EXPECT_EQ(u[0].toObject(), (QJsonObject{{"number", 10001},
                                            {"name", "Base Drafting"},
                                            {"type", "permanent"},
                                            {"in_use", true},
                                            {"remaining", 120}}));
    // Compared as a QJsonValue and not through toBool(), which would turn a missing field into
    // false and let the test pass without it.
    EXPECT_EQ(u[2].toObject().value("in_use"), QJsonValue(false));
    // An option that is held but not in use has no time running, and remaining is then -1. The
    // field stays a number in both cases: 120 for the option in use above.
    EXPECT_EQ(u[2].toObject().value("remaining").toInteger(), -1);

    // 405 for a user who holds nothing is an empty list, as on the users page; for a user the
    // application does not know it is a refusal that says so.
    const Outcome empty = Stat({"--json", "used", "0x00001A2B", "carol"});
    EXPECT_EQ(empty.code, 0) << empty.err;
    // Looks for the field itself, since a document that carries an error instead of a list has no
    // items field, and reading a missing array gives an empty one just the same.
    EXPECT_TRUE(empty.Json().contains("items"));
    EXPECT_TRUE(empty.Items().isEmpty());
    const Outcome unknown = Stat({"--json", "used", "0x00001A2B", "nobody"});
    EXPECT_EQ(unknown.code, tesk::stat::kExitRefused);
    EXPECT_NE(unknown.err.find("unknown user \"nobody\" in the application 0x00001A2B"),
              std::string::npos)
        << unknown.err;
    const QJsonObject error = unknown.Json().value("error").toObject();
    EXPECT_EQ(error.value("kind").toString(), QStringLiteral("unknown_user"));
    EXPECT_EQ(error.value("status").toInteger(), 405);
    // In the text form a refusal leaves standard output empty and the reason goes to standard
    // error alone. Only the JSON forms put an error object on standard output.
    EXPECT_EQ(Stat({"used", "0x00001A2B", "nobody"}).out, "");
}

TEST_F(Subcommands, ReleaseOnlyOwnEphemeralLeasesInUse) {
    // Five operands name four options: "plot export" and 10002 are the same one. They mix numbers
    // and names, and each of the four ends differently, so one run covers every result in the
    // table below.
    const Outcome r = Stat({"--json", "release", "Drafting Studio", "10004", "Base Drafting",
                            "3D Viewer", "plot export", "10002"});
    // One option is released and the exit code is still that of a refusal: a single option left
    // alone is enough. The count in the message is 4 - 1 = 3, with the repeated option counted
    // once.
    EXPECT_EQ(r.code, tesk::stat::kExitRefused);
    EXPECT_NE(r.err.find("3 of the requested options could not be released"), std::string::npos)
        << r.err;
    const QJsonObject doc = r.Json();
    EXPECT_EQ(doc.value("user").toString(), QString::fromStdString(Me()));
    const QJsonArray items = doc.value("items").toArray();
    ASSERT_EQ(items.size(), 4); // the repeated option once, in the order given
    const struct {
        int number;
        const char* result;
    } expected[] = {
        {10004, "not_held"}, {10001, "permanent"}, {10003, "not_in_use"}, {10002, "released"}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].number);
        const QJsonObject o = items[i].toObject();
        EXPECT_EQ(Keys(o), (QStringList{"name", "number", "result", "status", "status_text"}));
        EXPECT_EQ(o.value("number").toInteger(), expected[i].number);
        EXPECT_EQ(o.value("result").toString(), QLatin1String(expected[i].result));
        // The status is the server's answer to a release request. Just 10002 was sent, so it alone
        // has one; the other three were decided from the list of held options and carry null.
        EXPECT_EQ(o.value("status").isNull(), expected[i].number != 10002);
    }
    EXPECT_EQ(items[3].toObject().value("status").toInteger(), 200);
    // The options left alone are the failure the document carries.
    EXPECT_EQ(doc.value("error").toObject().value("kind").toString(),
              QStringLiteral("not_released"));
    // Exactly one release went out: the operator's name, the application's version.
    const auto sent = Requests(sim, "RELOPTLEASE");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].lines,
              (std::vector<std::string>{"RELOPTLEASE", "apl-code: 0x00001A2B", "apl-version: 5",
                                        "user-name: " + Me(), "option-number: 10002"}));

    // Released now: not in use any more, so nothing is sent the second time.
    const Outcome again = Stat({"release", "0x00001A2B", "10002"});
    // Asking for a lease that is no longer in use counts as a refusal, not as success, although
    // there is nothing left to release.
    EXPECT_EQ(again.code, tesk::stat::kExitRefused);
    EXPECT_NE(again.out.find("not in use"), std::string::npos) << again.out;
    EXPECT_EQ(Requests(sim, "RELOPTLEASE").size(), 1u);
}

TEST(SubcommandsAlone, ReleaseAllGivesZeroAndOtherUsersLeasesStay) {
    // Here the simulator is told the operator's name by a switch and started without the fixture.
    // The release below succeeds only if this name and the one the program takes from the logon
    // agree.
    sim_process sim({"--user", LogonUserName().toStdString()}, ApplicationsData());
    client_config_file config(sim);
    const Outcome r = RunIn({"--csv", "release", "Drafting Studio", "Plot Export"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(
        r.out,
        "number,name,result,status,status_text\n10002,Plot Export,released,200,lease released\n");
    // alice holds 10004 ephemeral and in use, but it is not the operator's lease.
    const Outcome other = RunIn({"release", "Drafting Studio", "10004"});
    EXPECT_EQ(other.code, tesk::stat::kExitRefused);
    // The count stays at the one release made above, so alice's lease was turned down before a
    // request went out and not by the server.
    EXPECT_EQ(Requests(sim, "RELOPTLEASE").size(), 1u);
}

// The rows fail at different stages. "70000" and "0" are turned down as option numbers by their
// value, while 10009 passes that check and comes back from the server with status 404. The exit
// code is the one for bad usage in both cases, so a server status does not by itself mean
// kExitRefused.
TEST_F(Subcommands, NamesThatFitNothingAreBadUsage) {
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } rows[] = {
        {{"users", "No Such App"}, "no application \"No Such App\""},
        {{"release", "0x00000000", "10002"}, "no application \"0x00000000\""},
        {{"holders", "0x00001A2B", "No Such Option"}, "no option \"No Such Option\""},
        {{"holders", "0x00001A2B", "70000"}, "\"70000\" is no option number"},
        {{"release", "0x00001A2B", "0"}, "\"0\" is no option number"},
        // A code or number the server does not know names nothing either.
        {{"holders", "0x00001A2B", "10009"}, "status 404"},
        {{"options", "0x0BADC0DE"}, "status 403"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        const Outcome r = Stat(row.args);
        EXPECT_EQ(r.code, tesk::stat::kExitUsage);
        EXPECT_NE(r.err.find(row.reason), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

// The exit code tells who failed the command. A positive status is an answer from the server and
// gives 1; a negative code means the session or the exchange broke down and gives 2.
TEST(SubcommandsAlone, RefusalsAndFailuresGiveTheirExitCodes) {
    const struct {
        std::vector<std::string> switches;
        std::vector<std::string> args;
        int code;
        const char* message;
    } rows[] = {
        {{"--keypod", "501"}, {"apps"}, 1, "the server refused ENUMAPP: status 501"},
        {{"--keypod", "503"}, {"users", "0x00001A2B"}, 1, "ENUMUSERS(0x00001A2B): status 503"},
        {{"--bad-digest"}, {"apps"}, 2, "tsc_enumapp failed: code=-16: message digest mismatch"},
        {{"--refuse-key"}, {"apps"}, 2, "cannot connect to the License Server: code=-27"},
        {{"--close-mid-body", "--fault-on", "ENUMUSERS"},
         {"users", "0x00001A2B"},
         2,
         "tsc_enumusers failed: code=-25"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        // Each row starts its own simulator, because the fault is chosen by switches at start. The
        // configuration is made after it and for it, and both are gone before the next row.
        sim_process sim(row.switches, ApplicationsData());
        client_config_file config(sim);
        const Outcome r = RunIn(row.args);
        EXPECT_EQ(r.code, row.code) << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// In the JSON forms a failure is also an object on standard output, with what the message says.
TEST(SubcommandsAlone, FailuresAsJsonObjects) {
    {
        sim_process sim({"--keypod", "503"}, ApplicationsData());
        client_config_file config(sim);
        const Outcome r = RunIn({"--json", "users", "0x00001A2B"});
        EXPECT_EQ(r.code, tesk::stat::kExitRefused);
        const QJsonObject doc = r.Json();
        EXPECT_EQ(doc.value("command").toString(), QStringLiteral("users"));
        EXPECT_FALSE(doc.contains("items"));
        const QJsonObject error = doc.value("error").toObject();
        EXPECT_EQ(error.value("kind").toString(), QStringLiteral("refused"));
        EXPECT_EQ(error.value("status").toInteger(), 503);
        EXPECT_EQ(error.value("exit_code").toInteger(), 1);
        // Ties the two outputs together: standard error holds exactly the message of the JSON
        // object and a line end, so nothing else may be written there.
        EXPECT_EQ(error.value("message").toString().toStdString() + "\n", r.err);

        const Outcome nd = RunIn({"--ndjson", "apps"});
        EXPECT_EQ(nd.code, tesk::stat::kExitRefused);
        const auto lines = stat_test::NdjsonLines(nd.out);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].value("error").toObject().value("status").toInteger(), 503);
    }
    int port = 0;
    {
        // Starting a simulator and letting the block end it gives a port number on which it no
        // longer listens. The port has to be copied out before the closing brace, as the object is
        // gone after it.
        sim_process gone;
        port = gone.port();
    }
    client_config_file config({"127.0.0.1"}, std::to_string(port));
    const Outcome r = RunIn({"--json", "apps"});
    EXPECT_EQ(r.code, tesk::stat::kExitLibrary);
    const QJsonObject error = r.Json().value("error").toObject();
    EXPECT_EQ(error.value("kind").toString(), QStringLiteral("no_session"));
    EXPECT_EQ(error.value("code").toInteger(), -17);
    // No server answered, so status is null and code holds -17. This is the reverse of the 503
    // above, where status was set.
    EXPECT_TRUE(error.value("status").isNull());
}

// The time-out reaches the session (the transport counts it in ten-second rounds).
TEST(SubcommandsAlone, TimeoutOfASlowAnswer) {
    // The delay has to outlast a whole ten-second round. An answer just later than the 1 s given
    // could still arrive within the round, and the command would then succeed.
    sim_process sim({"--slow", "15000", "--fault-on", "ENUMAPP"});
    client_config_file config(sim);
    const Outcome r = RunIn({"--timeout", "1", "apps"});
    EXPECT_EQ(r.code, tesk::stat::kExitLibrary);
    EXPECT_NE(r.err.find("tsc_enumapp failed: code=-22: timeout at read client socket"),
              std::string::npos)
        << r.err;
}

TEST(SubcommandsAlone, NoSessionGivesTwo) {
    int port = 0;
    {
        sim_process gone;
        port = gone.port();
    }
    client_config_file config({"127.0.0.1"}, std::to_string(port));
    const Outcome refused = RunIn({"apps"});
    EXPECT_EQ(refused.code, tesk::stat::kExitLibrary);
    EXPECT_NE(refused.err.find("code=-17: connection refused"), std::string::npos) << refused.err;

    // The configuration found by default still names the dead port, so the code -13 instead of -17
    // shows that the given path was used and that a file that cannot be opened does not fall back
    // to the default one.
    const Outcome missing = RunIn({"--config", "/nonexistent/quarvelc.conf", "apps"});
    EXPECT_EQ(missing.code, tesk::stat::kExitLibrary);
    EXPECT_NE(missing.err.find("[/nonexistent/quarvelc.conf]; code=-13:cannot open configure file"),
              std::string::npos)
        << missing.err;

    // Replaces the content in place, so the same located file now has a port and no server. This
    // counts as a failure of exit code kExitLibrary, whereas --server without a port, tested
    // further down, is bad usage.
    config.rewrite("port: 12250\n");
    const Outcome noServer = RunIn({"apps"});
    EXPECT_EQ(noServer.code, tesk::stat::kExitLibrary);
    EXPECT_NE(noServer.err.find("names no server"), std::string::npos) << noServer.err;
}

TEST(SubcommandsAlone, PlainModeAndOneServerGivenOnTheCommandLine) {
    sim_process sim({}, ApplicationsData());
    {
        // The added configuration line makes this session a plain one, as the loop over the
        // requests confirms for session 1. The object lives only in this block, so the line is
        // gone before the second command runs.
        client_config_file config(sim, {"5221: 5241"});
        const Outcome r = RunIn({"apps"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("Drafting Studio"), std::string::npos);
    }
    // --server with --port needs no configuration; without one the session is enciphered.
    client_config_file nothing({}, "");
    // The located configuration is emptied, so the host and the port of the next command can come
    // only from its switches.
    nothing.rewrite("");
    const Outcome one = RunIn(
        {"--server", sim.host(), "--port", sim.port_text(), "--csv", "users", "Report Writer"});
    ASSERT_EQ(one.code, 0) << one.err;
    EXPECT_EQ(one.out, "name,type,state\nfrank,permanent,logged_out\ngrace,ephemeral,logged_in\n");
    const auto all = sim.requests();
    ASSERT_FALSE(all.empty());
    for (const auto& req : all) {
        SCOPED_TRACE(req.lines.front());
        // Session 1 plain throughout; session 2 enciphered after its key exchange.
        EXPECT_EQ(req.enciphered, req.session != 1 && req.lines.front() != "//CHGES");
        if (req.session == 1) {
            // The comparison above would accept a "//CHGES" in session 1, as both of its sides
            // would be false. This check rules out that a plain session exchanges a key at all.
            EXPECT_NE(req.lines.front(), "//CHGES");
        }
    }
    // Without --port and without a configured port there is nothing to connect to.
    const Outcome noPort = RunIn({"--server", sim.host(), "apps"});
    EXPECT_EQ(noPort.code, tesk::stat::kExitUsage);
    EXPECT_NE(noPort.err.find("no port"), std::string::npos) << noPort.err;
}

TEST(SubcommandsAlone, ServersReportTheirRolesAndTheSilentOnes) {
    sim_process master;
    // The configuration holds one port for all its servers, so the others must listen on the port
    // the first simulator got. They can share it because each binds its own loopback address.
    const std::string port = master.port_text();
    sim_process waiting({"--bind", "127.0.0.2", "--port", port, "--role", "S"});
    sim_process silent({"--bind", "127.0.0.3", "--port", port, "--udp-silent"});
    // The top-level name "invalid" is reserved and never resolves, so the fourth server fails at
    // the name lookup, unlike the third, which has an address but does not reply.
    client_config_file config({"127.0.0.1", "127.0.0.2", "127.0.0.3", "nowhere.invalid"}, port);
    const Outcome r = RunIn({"--json", "--timeout", "1", "servers"});
    // Two of the four servers cannot be reached and the command still gives 0: their state is the
    // result asked for, not a failure of the command.
    ASSERT_EQ(r.code, 0) << r.err;
    const QJsonArray items = r.Items();
    ASSERT_EQ(items.size(), 4);
    const struct {
        const char* host;
        // Held as a QJsonValue so that a row can ask for null as well as a string. A missing field
        // reads as undefined, which does not equal null, so leaving the field out would fail.
        QJsonValue role;
        bool reachable;
        QJsonValue error;
    } expected[] = {{"127.0.0.1", "master", true, QJsonValue::Null},
                    {"127.0.0.2", "waiting_slave", true, QJsonValue::Null},
                    {"127.0.0.3", QJsonValue::Null, false, "no_reply"},
                    {"nowhere.invalid", QJsonValue::Null, false, "host_not_resolved"}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].host);
        const QJsonObject o = items[i].toObject();
        EXPECT_EQ(Keys(o), (QStringList{"error", "host", "port", "reachable", "role", "slot"}));
        // The slot is the server's position in the configuration, counted from 0. Unreachable
        // servers keep theirs, and the items come in the same order.
        EXPECT_EQ(o.value("slot").toInteger(), i);
        EXPECT_EQ(o.value("host").toString(), QLatin1String(expected[i].host));
        EXPECT_EQ(o.value("port").toInteger(), master.port());
        EXPECT_EQ(o.value("role"), expected[i].role);
        EXPECT_EQ(o.value("reachable").toBool(), expected[i].reachable);
        EXPECT_EQ(o.value("error"), expected[i].error);
    }
    // The text table shows the roles in the chosen language.
    const Outcome text = RunIn({"--timeout", "1", "servers"});
    EXPECT_NE(text.out.find("Running as the Master Server"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Waiting as the Slave Server"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("no reply"), std::string::npos) << text.out;
}

// Names the server sends are data: quotes, commas, backslashes and JSON look-alikes
// leave the CSV and the JSON intact (control bytes are the rendering tests' matter).
TEST(SubcommandsAlone, HostileNamesFromTheServer) {
    // The same two names are spelled a second time in the JSON text below. That one is a raw
    // string, so its backslashes are JSON escapes, and the simulator's parser turns them into
    // exactly these values. A change to one spelling must be made in the other.
    const std::string evilApp = "Evil, \"Inc\" \\ 製図 {\"a\":1}";
    const std::string evilUser = "x\"y,z";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string data = tesk_test::write_file(dir.path().toStdString(), "evil.json", R"({
    "manager": {"name": "manager", "password": "pw"},
    "applications": [{"code": "0x00000007", "name": "Evil, \"Inc\" \\ 製図 {\"a\":1}", "version": 1,
      "max_users": 3, "serial": "12345", "options": [],
      "users": [{"name": "x\"y,z", "type": "permanent", "condition": "login", "options": []}]}]})");
    sim_process sim({}, data);
    client_config_file config(sim);

    const Outcome json = RunIn({"--json", "apps"});
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_EQ(json.Items()[0].toObject().value("name").toString().toStdString(), evilApp);
    const Outcome csv = RunIn({"--csv", "users", "0x7"});
    ASSERT_EQ(csv.code, 0) << csv.err;
    // The name x"y,z needs quoting for its comma and its quote: the field is wrapped in quotes and
    // the inner quote doubled, which gives "x""y,z".
    EXPECT_EQ(csv.out, "name,type,state\n\"x\"\"y,z\",permanent,logged_in\n");
    // The text table writes the backslash doubled, as the escape form of names does.
    const std::string evilShown = "Evil, \"Inc\" \\\\ 製図 {\"a\":1}";
    const Outcome text = RunIn({"apps"});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("0x00000007  " + evilShown + "  "), std::string::npos) << text.out;
    // The application is found by its name as the server spells it and as it is shown (a
    // backslash that begins no escape stands for itself).
    EXPECT_EQ(RunIn({"users", evilApp}).code, 0);
    EXPECT_EQ(RunIn({"users", evilShown}).code, 0);
}

TEST(SubcommandsAlone, JapaneseTable) {
    sim_process sim({}, ApplicationsData());
    client_config_file config(sim);
    ::setenv("TESKSTAT_LANGUAGE", "Japanese", 1);
    const Outcome r = RunIn({"users", "Drafting Studio"});
    ::setenv("TESKSTAT_LANGUAGE", "english", 1);
    // The language is set back to english before this first ASSERT. A failing ASSERT leaves the
    // test at once, and later tests that look for English texts would otherwise run in Japanese.
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("ユーザー"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("永続"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ログアウト"), std::string::npos) << r.out;
}

} // namespace

namespace {

// The users page keeps the first 32 applications; a script gets every one.
TEST(SubcommandsAlone, MoreThan32Applications) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string apps;
    // Forty applications go past the 32 of the users page. The code is written as a plain decimal
    // number, since JSON has no hexadecimal ones: the last is 0x1000 + 40 = 4136.
    for (int i = 1; i <= 40; ++i)
        apps += std::string(i > 1 ? "," : "") + "{\"code\": " + std::to_string(0x1000 + i) +
                ", \"name\": \"App " + std::to_string(i) +
                "\", \"version\": 1, \"max_users\": 1, \"serial\": \"00001\", \"options\": [], "
                "\"users\": []}";
    const std::string data = tesk_test::write_file(
        dir.path().toStdString(), "many.json",
        "{\"manager\": {\"name\": \"m\", \"password\": \"p\"}, \"applications\": [" + apps + "]}");
    sim_process sim({}, data);
    client_config_file config(sim);
    const Outcome r = RunIn({"--json", "apps"});
    ASSERT_EQ(r.code, 0) << r.err;
    const QJsonArray items = r.Items();
    ASSERT_EQ(items.size(), 40);
    EXPECT_EQ(items[39].toObject().value("name").toString(), QStringLiteral("App 40"));
    // The decimal 4136 comes back in the eight-digit form, 0x00001028. Checking the last item
    // shows that the list was neither cut at 32 nor put in another order.
    EXPECT_EQ(items[39].toObject().value("code").toString(), QStringLiteral("0x00001028"));
    // A name is found among all of them too.
    EXPECT_EQ(RunIn({"users", "app 40"}).code, 0);
}

} // namespace
