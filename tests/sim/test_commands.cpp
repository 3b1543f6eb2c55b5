// Management commands and the manager login against the simulator on the data of
// tests/sim/data/commands.json, in plain sessions: answer bodies, state that the commands
// change, and refusals.
#include "raw_client.h"
#include "sim_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace {

using tesk_test::sim_process;

// A plain session that has read its greeting.
struct plain_session {
    explicit plain_session(const sim_process& sim) : c(sim.host(), sim.port()) {
        greeting = c.read_reply();
    }
    std::string ask(const std::string& request) {
        c.send(request);
        return c.read_reply();
    }
    raw::client c;
    std::string greeting;
};

std::string realm_of(const std::string& greeting) {
    const std::size_t at = greeting.find("realm: ") + 7;
    return greeting.substr(at, greeting.find("\r\n", at) - at);
}

std::string digest_text(const char* prefix, const std::string& address, const std::string& text) {
    unsigned char d[16];
    md5_texts(d, prefix, address.c_str(), text.c_str(), nullptr);
    char out[32];
    b64_encode(d, 16, out);
    return out;
}

constexpr const char* prefix = "Zq7#Pr2";

std::string login_line(const std::string& greeting, const std::string& name,
                       const std::string& password) {
    return "//MLOGIN " + realm_of(greeting) + "\t" + digest_text(prefix, "127.0.0.1", name) + "\t" +
           digest_text(prefix, "127.0.0.1", password) + "\t" + name + "\r\n";
}

TEST(SimManagerLogin, DigestsAreCheckedAndOneManagerAtATime) {
    sim_process sim({"--login-prefix", prefix}, raw::commands_data);
    {
        plain_session a(sim), b(sim);
        EXPECT_EQ(a.ask(login_line(a.greeting, "someone", "lm-secret")).substr(0, 4), "410 ");
        EXPECT_EQ(a.ask(login_line(a.greeting, "manager", "wrong")).substr(0, 4), "411 ");
        // The right digests under another session's realm are refused as a malformed login.
        EXPECT_EQ(a.ask(login_line(b.greeting, "manager", "lm-secret")).substr(0, 4), "400 ");
        EXPECT_EQ(a.ask(login_line(a.greeting, "manager", "lm-secret")).substr(0, 4), "200 ");
        EXPECT_EQ(b.ask(login_line(b.greeting, "manager", "lm-secret")).substr(0, 4), "412 ");
        EXPECT_EQ(a.ask("//QUIT\r\n").substr(0, 4), "200 ");
        EXPECT_TRUE(a.c.closed_within(2000));
        // The manager login ends with its session.
        EXPECT_EQ(b.ask(login_line(b.greeting, "manager", "lm-secret")).substr(0, 4), "200 ");
    }
    ASSERT_TRUE(sim.wait_for_requests(1));
    for (const auto& line : sim.log_lines())
        EXPECT_EQ(line.find("lm-secret"), std::string::npos) << line;
    EXPECT_EQ(sim.requests()[0].lines, std::vector<std::string>{"//MLOGIN"});
}

TEST(SimManagerLogin, UserChangesNeedTheLogin) {
    sim_process sim({"--login-prefix", prefix}, raw::commands_data);
    plain_session s(sim);
    const std::string add = "ADDUSER\r\napl-code: 0x00001A2B\r\nuser-name: zoe\r\n.\r\n";
    EXPECT_EQ(s.ask(add).substr(0, 4), "402 ");
    EXPECT_EQ(s.ask(login_line(s.greeting, "manager", "lm-secret")).substr(0, 4), "200 ");
    EXPECT_EQ(s.ask(add), "200 user added\r\n");
}

class SimUserCommands : public ::testing::Test {
protected:
    sim_process sim{{"--no-manager-check", "--user", "demo"}, raw::commands_data};
    plain_session s{sim};
};

TEST_F(SimUserCommands, AddAndRemoveUsers) {
    EXPECT_EQ(s.ask("ADDUSER\r\napl-code: 0x00001A2B\r\nuser-name: alice\r\n.\r\n"),
              "406-user already exists\r\nuser-name: alice\r\n.\r\n");
    EXPECT_EQ(s.ask("REMOVEUSER\r\napl-code: 0x00001A2B\r\nuser-name: alice\r\n.\r\n"),
              "413-user is running the application\r\nuser-name: alice\r\n.\r\n");
    EXPECT_EQ(s.ask("REMOVEUSER\r\napl-code: 0x00001A2B\r\nuser-name: carol\r\n.\r\n"),
              "200 user removed\r\n");
    EXPECT_EQ(s.ask("ADDUSER\r\napl-code: 0x20000004\r\nuser-name: zoe\r\n.\r\n"),
              "200 user added\r\n");
    EXPECT_EQ(s.ask("ENUMUSERS\r\napl-code: 0x20000004\r\n.\r\n"),
              "211-user list\r\nobjects: 1\r\nuser-name: zoe\r\nuser-type: "
              "permanent\r\nuser-condition: logout\r\n.\r\n");
    const std::string users = s.ask("ENUMUSERS\r\napl-code: 0x00001A2B\r\n.\r\n");
    EXPECT_EQ(users.find("carol"), std::string::npos);
    EXPECT_NE(users.find("objects: 3\r\nuser-name: demo\r\nuser-type: temporary\r\nuser-condition: "
                         "login\r\n-\r\n"),
              std::string::npos)
        << users;
    EXPECT_EQ(s.ask("ADDUSER\r\napl-code: 0x0000BEEF\r\nuser-name: zoe\r\n.\r\n"),
              "403-application not installed\r\napl-code: 0x0000BEEF\r\n.\r\n");
}

TEST_F(SimUserCommands, OptionChangesAndTheirFailures) {
    const std::string used_carol =
        "ENUMUSEDOPTS\r\napl-code: 0x00001A2B\r\nuser-name: carol\r\n.\r\n";
    EXPECT_EQ(s.ask(used_carol), "405-user holds no options\r\nuser-name: carol\r\n.\r\n");
    EXPECT_EQ(
        s.ask("UPDATEUSEROPTS\r\napl-code: 0x00001A2B\r\nuser-name: carol\r\nobjects: 3\r\n"
              "action: add\r\noption-number: 10002\r\n-\r\n"
              "action: remove\r\noption-number: 10003\r\n-\r\n"
              "action: add\r\noption-number: 19999\r\n.\r\n"),
        "415-some option changes failed\r\nobjects: 2\r\n"
        "option-number: 10003\r\naction: remove\r\nreason-status: 409 option not permanent\r\n-\r\n"
        "option-number: 19999\r\naction: add\r\nreason-status: 404 option not found\r\n.\r\n");
    // The change that could be made was made.
    EXPECT_EQ(s.ask(used_carol), "211-used options\r\nobjects: 1\r\noption-number: 10002\r\n"
                                 "option-type: permanent\r\nremaining: -1\r\n.\r\n");
    EXPECT_EQ(s.ask("UPDATEUSEROPTS\r\napl-code: 0x00001A2B\r\nuser-name: carol\r\nobjects: 1\r\n"
                    "action: remove\r\noption-number: 10002\r\n.\r\n"),
              "200 options updated\r\n");
    EXPECT_EQ(s.ask(used_carol).substr(0, 4), "405-");
}

TEST_F(SimUserCommands, ReleaseOfAnEphemeralLease) {
    const std::string release =
        "RELOPTLEASE\r\napl-code: 0x00001A2B\r\napl-version: 5\r\nuser-name: demo\r\n"
        "option-number: 10002\r\n.\r\n";
    const std::string counts =
        "ENUMOPTCNTS\r\napl-code: 0x00001A2B\r\noption-number: 10002\r\n.\r\n";
    EXPECT_EQ(s.ask(counts),
              "211-option counts\r\nobjects: 1\r\noption-number: 10002\r\nmax-users: 4\r\n"
              "used-users: 1\r\navailable-users: 3\r\nreserved-users: 0\r\n.\r\n");
    EXPECT_EQ(s.ask(release), "200 lease released\r\n");
    EXPECT_EQ(s.ask(release).substr(0, 4), "409 ") << "nothing left to release";
    EXPECT_NE(s.ask(counts).find("used-users: 0\r\n"), std::string::npos);
    const std::string used =
        s.ask("ENUMUSEDOPTS\r\napl-code: 0x00001A2B\r\nuser-name: demo\r\n.\r\n");
    EXPECT_NE(used.find("option-number: 10002\r\noption-type: temporary\r\nremaining: -1\r\n"),
              std::string::npos)
        << used;
    // A permanent option cannot be released; a stale version is answered with the current one.
    EXPECT_EQ(s.ask("RELOPTLEASE\r\napl-code: 0x00001A2B\r\napl-version: 5\r\nuser-name: demo\r\n"
                    "option-number: 10001\r\n.\r\n")
                  .substr(0, 4),
              "409 ");
    EXPECT_EQ(s.ask("RELOPTLEASE\r\napl-code: 0x00001A2B\r\napl-version: 4\r\nuser-name: demo\r\n"
                    "option-number: 10002\r\n.\r\n"),
              "302-application version differs\r\napl-version: 5\r\n.\r\n");
}

TEST_F(SimUserCommands, ListsOfTheLargeApplication) {
    const std::string opts = s.ask("ENUMAPPOPTS\r\napl-code: 0x00C0FFEE\r\n.\r\n");
    EXPECT_EQ(opts.substr(0, 26), "211-option list\r\nobjects: ");
    EXPECT_NE(
        opts.find("objects: 40\r\noption-number: 20001\r\noption-code: 0x0201\r\nmax-users: 10\r\n"
                  "option-name: Solver\r\n-\r\n"),
        std::string::npos);
    EXPECT_NE(opts.find("option-number: 20040\r\n"), std::string::npos);
    EXPECT_EQ(s.ask("ENUMOPTUSERS\r\napl-code: 0x00C0FFEE\r\noption-number: 20033\r\n.\r\n"),
              "211-option users\r\nobjects: 1\r\nuser-name: dave\r\nuser-type: temporary\r\n"
              "user-condition: login\r\n.\r\n");
    EXPECT_EQ(s.ask("ENUMOPTCNTS\r\napl-code: 0x00C0FFEE\r\n.\r\n"),
              "211-option counts\r\nobjects: 0\r\n.\r\n");
}

TEST_F(SimUserCommands, RequestsNotWrittenAsAClientMustAreRefused) {
    const char* rows[] = {
        "GETAPPINFO\r\napl-code: 0x00c0ffee\r\n.\r\n",                      // lower-case digits
        "GETAPPINFO\r\napl-code: 12648430\r\n.\r\n",                        // decimal
        "GETAPPINFO\r\n.\r\n",                                              // header missing
        "GETAPPINFO\r\napl-code: 0x00C0FFEE\r\nuser-name: x\r\n.\r\n",      // surplus header
        "ENUMOPTCNTS\r\napl-code: 0x00C0FFEE\r\noption-number: 0\r\n.\r\n", // zero not as
                                                                            // 0x0000
        "ENUMOPTUSERS\r\napl-code: 0x00C0FFEE\r\noption-number: 123\r\n.\r\n",
        "UPDATEUSEROPTS\r\napl-code: 0x00001A2B\r\nuser-name: bob\r\nobjects: 2\r\n"
        "action: add\r\noption-number: 10001\r\naction: add\r\noption-number: "
        "10002\r\n.\r\n", // no "-"
        "UPDATEUSEROPTS\r\napl-code: 0x00001A2B\r\nuser-name: bob\r\nobjects: 1\r\n"
        "action: invalid\r\noption-number: 10001\r\n.\r\n",
        // Values that a 403 or 404 answer could not name: the client reads them as no
        // value.
        "GETAPPINFO\r\napl-code: 0x00000000\r\n.\r\n", "ENUMUSERS\r\napl-code: 0xFFFFFFFF\r\n.\r\n",
        "ENUMOPTUSERS\r\napl-code: 0x00C0FFEE\r\noption-number: 0x0000\r\n.\r\n",
        "RELOPTLEASE\r\napl-code: 0x00001A2B\r\napl-version: 5\r\nuser-name: bob\r\n"
        "option-number: 0x0000\r\n.\r\n",
        "UPDATEUSEROPTS\r\napl-code: 0x00001A2B\r\nuser-name: bob\r\nobjects: 1\r\n"
        "action: add\r\noption-number: 0x0000\r\n.\r\n",
        "\r\n.\r\n", // no command word
    };
    for (const char* r : rows) {
        SCOPED_TRACE(r);
        EXPECT_EQ(s.ask(r).substr(0, 4), "400 ");
    }
    EXPECT_EQ(
        s.ask("ENUMOPTCNTS\r\napl-code: 0x00C0FFEE\r\noption-number: 0x0000\r\n.\r\n").substr(0, 4),
        "211-");
    EXPECT_EQ(s.ask("SHUTDOWN\r\n.\r\n"),
              "401-unknown command\r\nrequest-command: SHUTDOWN\r\n.\r\n");
    // A number the client's option-number line cannot carry as five decimal digits is named
    // in the four-digit hexadecimal form.
    EXPECT_EQ(s.ask("ENUMOPTUSERS\r\napl-code: 0x00C0FFEE\r\noption-number: 00005\r\n.\r\n"),
              "404-option not found\r\noption-number: 0x0005\r\n.\r\n");
    EXPECT_EQ(s.ask("ENUMOPTCNTS\r\napl-code: 0x00C0FFEE\r\noption-number: 30000\r\n.\r\n"),
              "404-option not found\r\noption-number: 0x7530\r\n.\r\n");
}

// Names given as bytes travel as those bytes and are found by them, whatever they are.
TEST(SimData, NamesGivenAsBytesAreSentAndMatchedAsBytes) {
    tesk_test::temp_dir dir;
    const std::string data = tesk_test::write_file(dir.path(), "bytes.json", R"({
 "manager": {"name_hex": "6DE9", "password": "p"},
 "applications": [{"code": 1, "name_hex": "83418376838A", "version": 1, "max_users": 2,
  "serial": "00001", "users": [{"name_hex": "4AE972F46D65"}, {"name_hex": "FF5C"}]}]})");
    sim_process sim({"--no-manager-check"}, data);
    plain_session s(sim);
    const std::string info = s.ask("GETAPPINFO\r\napl-code: 0x00000001\r\n.\r\n");
    EXPECT_NE(info.find("apl-name: \x83\x41\x83\x76\x83\x8A\r\n"), std::string::npos) << info;
    const std::string users = s.ask("ENUMUSERS\r\napl-code: 0x00000001\r\n.\r\n");
    EXPECT_NE(users.find("user-name: J\xE9r\xF4me\r\n"), std::string::npos) << users;
    EXPECT_EQ(s.ask("REMOVEUSER\r\napl-code: 0x00000001\r\nuser-name: \xFF\\\r\n.\r\n"),
              "200 user removed\r\n");
    // A re-encoding of the same name is another name.
    EXPECT_EQ(
        s.ask("REMOVEUSER\r\napl-code: 0x00000001\r\nuser-name: J\xC3\xA9r\xC3\xB4me\r\n.\r\n")
            .substr(0, 4),
        "405-");
    ASSERT_TRUE(sim.wait_for_requests(4));
    EXPECT_EQ(sim.requests().at(2).lines.at(2), "user-name: \xFF\\");
}

TEST(SimKeypod, MissingKeyAnswersEveryCommand) {
    sim_process sim({"--keypod", "503"}, raw::commands_data);
    plain_session s(sim);
    EXPECT_EQ(s.ask("ENUMAPP\r\n.\r\n").substr(0, 4), "503 ");
    EXPECT_EQ(s.ask("GETAPPINFO\r\napl-code: 0x00001A2B\r\n.\r\n").substr(0, 4), "503 ");
    EXPECT_EQ(s.ask(login_line(s.greeting, "manager", "lm-secret")).substr(0, 4), "503 ");
    EXPECT_EQ(s.ask("//NOP\r\n"), "200 OK\r\n");
}

TEST(SimData, UnreadableDataFileStopsTheStart) {
    // Besides broken files: values that no answer could carry so that the client reads them.
    const std::string app =
        R"({"manager": {"name": "m", "password": "p"}, "applications": [{"code": 1, )";
    const std::string rest = R"("max_users": 1, "serial": "00001")";
    const std::string rows[] = {
        "{",
        app.substr(0, app.size() - 2) + "}]}",
        app + R"("name": "", "version": 1, )" + rest + "}]}",
        app + R"("name": " A", "version": 1, )" + rest + "}]}",
        app + R"("name": "A", "version": 0, )" + rest + "}]}",
        app + R"("name": "A", "version": 1, )" + rest +
            R"(, "options": [{"number": 10001, "code": 0, "name": "O", "max_users": 1}]}]})",
        app + R"("name": "A", "version": 1, )" + rest + R"(, "users": [{"name": " bob"}]}]})",
        // Names as bytes: an odd count of digits, no digits, a line break, both forms at once.
        app + R"("name_hex": "4A9", "version": 1, )" + rest + "}]}",
        app + R"("name_hex": "4X", "version": 1, )" + rest + "}]}",
        app + R"("name": "A", "version": 1, )" + rest + R"(, "users": [{"name_hex": "410A42"}]}]})",
        app + R"("name": "A", "name_hex": "41", "version": 1, )" + rest + "}]}",
        R"({"manager": {"name": "m", "password": "p"}, "greeting": {"server_version": "5.2"}})",
        R"({"manager": {"name": "m", "password": "p"}, "applications": [{"code": "0xFFFFFFFF", "name": "A", )"
        R"("version": 1, )" +
            rest + "}]}",
    };
    tesk_test::temp_dir dir;
    for (const std::string& content : rows) {
        SCOPED_TRACE(content);
        const std::string path = tesk_test::write_file(dir.path(), "bad.json", content);
        EXPECT_THROW(sim_process({}, path), std::runtime_error);
    }
    // The same application with every value sound starts.
    const std::string good = tesk_test::write_file(
        dir.path(), "good.json", app + R"("name": "A", "version": 1, )" + rest + "}]}");
    EXPECT_NO_THROW(sim_process({}, good));
}

} // namespace
