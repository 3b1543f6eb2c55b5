// Management command calls: the exact request lines of every command, the argument checks that
// keep anything from being sent, and the manager login's digests and wiping.
#include "scripted_peer.h"

#include "tesk/commands.h"
#include "tesk/crypto.h"
#include "tesk/errors.h"
#include "tesk/records.h"
#include "tesk/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A server that records every request and answers each with "200 OK".
struct Recorder {
    explicit Recorder(int mode = TSC_OPEN_PLAIN, const char* address = "127.0.0.1") : p(address) {
        bool enciphered = mode == TSC_OPEN_ENCIPHERED;
        p.serve([this, enciphered](peer::Conn& c) {
            if (enciphered)
                c.handshake();
            else
                c.greet();
            for (int i = 0; i < 100; ++i) {
                std::string r = c.read_request(enciphered);
                if (r.empty())
                    return;
                {
                    std::lock_guard<std::mutex> lock(m);
                    requests.push_back(r);
                }
                c.respond(enciphered, "200 OK\r\n");
            }
        });
        EXPECT_EQ(tsc_open_host(address, p.port_text().c_str(), 10, 10, mode, &s), 0);
    }
    ~Recorder() {
        if (s)
            tsc_abort(s);
        p.join();
    }
    // The requests received so far, after the session has been closed.
    std::vector<std::string> finish() {
        tsc_abort(s);
        s = nullptr;
        p.join();
        return requests;
    }
    // Takes and releases every queued answer; returns how many there were.
    int drain() {
        int n = 0;
        while (tsc_blob* r = tsc_getresponse(s)) {
            tscb_free(r);
            ++n;
        }
        return n;
    }
    peer::Peer p;
    tsc_session* s = nullptr;
    std::mutex m;
    std::vector<std::string> requests;
};

tsc_blob* changes_of(std::initializer_list<tsc_optchange> list) {
    std::vector<tsc_optchange> v(list);
    tsc_blob* b = nullptr;
    EXPECT_EQ(tscb_new_optchanges(v.data(), static_cast<int32_t>(v.size()), &b), 0);
    return b;
}

std::string expected_digest(const char* prefix, const char* address, const char* text) {
    unsigned char d[16];
    md5_texts(d, prefix, address, text, nullptr);
    char out[25];
    b64_encode(d, sizeof d, out);
    return out;
}

} // namespace

TEST(Commands, RequestLinesOfEveryCommand) {
    const uint16_t counts[] = {0, 10001, 20002};
    tsc_blob* changes = changes_of({{TSC_ACTION_ADD, 10001}, {TSC_ACTION_REMOVE, 10002}});
    tsc_blob* none = changes_of({});
    struct Row {
        const char* name;
        std::function<int(tsc_session*)> call;
        const char* lines;
        const char* queued;
    } rows[] = {
        {"enumapp", [](tsc_session* s) { return tsc_enumapp(s); }, "ENUMAPP\r\n.\r\n", "ENUMAPP"},
        {"getappinfo", [](tsc_session* s) { return tsc_getappinfo(s, 6699); },
         "GETAPPINFO\r\napl-code: 0x00001A2B\r\n.\r\n", "GETAPPINFO"},
        {"enumappopts", [](tsc_session* s) { return tsc_enumappopts(s, 0xDEADBEEF); },
         "ENUMAPPOPTS\r\napl-code: 0xDEADBEEF\r\n.\r\n", "ENUMAPPOPTS"},
        {"enumoptusers", [](tsc_session* s) { return tsc_enumoptusers(s, 1, 123); },
         "ENUMOPTUSERS\r\napl-code: 0x00000001\r\noption-number: 00123\r\n.\r\n", "ENUMOPTUSERS"},
        {"enumoptusers 0", [](tsc_session* s) { return tsc_enumoptusers(s, 1, 0); },
         "ENUMOPTUSERS\r\napl-code: 0x00000001\r\noption-number: 0x0000\r\n.\r\n", "ENUMOPTUSERS"},
        {"enumoptcnts2", [&](tsc_session* s) { return tsc_enumoptcnts2(s, 2, counts, 3); },
         "ENUMOPTCNTS\r\napl-code: 0x00000002\r\noption-number: 0x0000\r\noption-number: 10001\r\n"
         "option-number: 20002\r\n.\r\n",
         "ENUMOPTCNTS"},
        {"enumoptcnts2 none", [&](tsc_session* s) { return tsc_enumoptcnts2(s, 2, counts, 0); },
         "ENUMOPTCNTS\r\napl-code: 0x00000002\r\n.\r\n", "ENUMOPTCNTS"},
        {"enumusers", [](tsc_session* s) { return tsc_enumusers(s, 3); },
         "ENUMUSERS\r\napl-code: 0x00000003\r\n.\r\n", "ENUMUSERS"},
        {"enumusedopts", [](tsc_session* s) { return tsc_enumusedopts(s, 3, "yamada"); },
         "ENUMUSEDOPTS\r\napl-code: 0x00000003\r\nuser-name: yamada\r\n.\r\n", "ENUMUSEDOPTS"},
        {"reloptlease", [](tsc_session* s) { return tsc_reloptlease(s, 3, 520, "yamada", 10001); },
         "RELOPTLEASE\r\napl-code: 0x00000003\r\napl-version: 520\r\nuser-name: "
         "yamada\r\noption-number: 10001\r\n"
         ".\r\n",
         "RELOPTLEASE"},
        {"adduser", [](tsc_session* s) { return tsc_adduser(s, 3, "ann lee"); },
         "ADDUSER\r\napl-code: 0x00000003\r\nuser-name: ann lee\r\n.\r\n", "ADDUSER"},
        {"removeuser", [](tsc_session* s) { return tsc_removeuser(s, 3, ""); },
         "REMOVEUSER\r\napl-code: 0x00000003\r\nuser-name: \r\n.\r\n", "REMOVEUSER"},
        {"updateuseropts",
         [&](tsc_session* s) { return tsc_updateuseropts(s, 3, "yamada", changes); },
         "UPDATEUSEROPTS\r\napl-code: 0x00000003\r\nuser-name: yamada\r\nobjects: 2\r\naction: "
         "add\r\n"
         "option-number: 10001\r\n-\r\naction: remove\r\noption-number: 10002\r\n.\r\n",
         "UPDATEUSEROPTS"},
        {"updateuseropts none",
         [&](tsc_session* s) { return tsc_updateuseropts(s, 3, "yamada", none); },
         "UPDATEUSEROPTS\r\napl-code: 0x00000003\r\nuser-name: yamada\r\nobjects: 0\r\n.\r\n",
         "UPDATEUSEROPTS"},
    };
    for (int mode : {TSC_OPEN_PLAIN, TSC_OPEN_ENCIPHERED}) {
        Recorder rec(mode);
        ASSERT_NE(rec.s, nullptr);
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            ASSERT_EQ(r.call(rec.s), 0);
            tsc_blob* answer = tsc_getresponse(rec.s);
            ASSERT_NE(answer, nullptr);
            const auto* d = static_cast<const tsc_response_data*>(answer->data);
            EXPECT_EQ(tesk::view(&d->command), r.queued);
            EXPECT_EQ(d->status, 200);
            tscb_free(answer);
        }
        std::vector<std::string> got = rec.finish();
        ASSERT_EQ(got.size(), std::size(rows));
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(rows[i].name);
            EXPECT_EQ(got[i], rows[i].lines);
        }
    }
    tscb_free(changes);
    tscb_free(none);
}

TEST(Commands, ArgumentChecksSendNothing) {
    Recorder rec;
    ASSERT_NE(rec.s, nullptr);
    tsc_blob* changes = changes_of({{TSC_ACTION_ADD, 10001}});
    // A record of another type, and one with an action code that has no request word.
    tsc_optchange odd[] = {{7, 10001}};
    tsc_blob other{}, bad_action{};
    std::memcpy(other.tag, TSCB_TAG, sizeof other.tag);
    other.type = TSCB_OPTION_LIST;
    bad_action = other;
    bad_action.type = TSCB_OPTION_CHANGES;
    bad_action.count = 1;
    bad_action.elem_size = sizeof(tsc_optchange);
    bad_action.data = odd;
    tsc_blob untagged{};

    struct Row {
        const char* name;
        std::function<int(tsc_session*)> call;
        int result;
    } rows[] = {
        {"enumoptcnts2 without list",
         [](tsc_session* s) { return tsc_enumoptcnts2(s, 1, nullptr, 1); }, TSC_E_UNKNOWN},
        {"enumusedopts without user",
         [](tsc_session* s) { return tsc_enumusedopts(s, 1, nullptr); }, TSC_E_UNKNOWN},
        {"reloptlease without user",
         [](tsc_session* s) { return tsc_reloptlease(s, 1, 1, nullptr, 1); }, TSC_E_UNKNOWN},
        {"adduser with a line feed",
         [](tsc_session* s) { return tsc_adduser(s, 1, "eve\nREMOVEUSER"); }, TSC_E_UNKNOWN},
        {"removeuser with a carriage return",
         [](tsc_session* s) { return tsc_removeuser(s, 1, "eve\r"); }, TSC_E_UNKNOWN},
        {"enumusedopts with CR LF",
         [](tsc_session* s) { return tsc_enumusedopts(s, 1, "a\r\n.\r\n"); }, TSC_E_UNKNOWN},
        {"reloptlease with a line feed",
         [](tsc_session* s) { return tsc_reloptlease(s, 1, 1, "x\n", 1); }, TSC_E_UNKNOWN},
        {"updateuseropts with a line feed",
         [&](tsc_session* s) { return tsc_updateuseropts(s, 1, "x\n", changes); }, TSC_E_UNKNOWN},
        {"updateuseropts without user",
         [&](tsc_session* s) { return tsc_updateuseropts(s, 1, nullptr, changes); }, TSC_E_UNKNOWN},
        {"updateuseropts without changes",
         [](tsc_session* s) { return tsc_updateuseropts(s, 1, "x", nullptr); }, TSC_E_BAD_BLOB},
        {"updateuseropts untagged",
         [&](tsc_session* s) { return tsc_updateuseropts(s, 1, "x", &untagged); }, TSC_E_BAD_BLOB},
        {"updateuseropts option list",
         [&](tsc_session* s) { return tsc_updateuseropts(s, 1, "x", &other); }, TSC_E_BLOB_TYPE},
        {"updateuseropts unknown action",
         [&](tsc_session* s) { return tsc_updateuseropts(s, 1, "x", &bad_action); }, TSC_E_UNKNOWN},
        {"mlogin empty password", [](tsc_session* s) { return tsc_mlogin(s, "admin", ""); },
         TSC_E_UNKNOWN},
        {"mlogin without password", [](tsc_session* s) { return tsc_mlogin(s, "admin", nullptr); },
         TSC_E_UNKNOWN},
        {"mlogin empty name", [](tsc_session* s) { return tsc_mlogin(s, "", "secret"); },
         TSC_E_UNKNOWN},
        {"mlogin name with a line feed",
         [](tsc_session* s) { return tsc_mlogin(s, "ad\nmin", "secret"); }, TSC_E_UNKNOWN},
        {"mlogin name with a tab",
         [](tsc_session* s) { return tsc_mlogin(s, "ad\tmin", "secret"); }, TSC_E_UNKNOWN},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.call(rec.s), r.result);
        EXPECT_EQ(r.call(nullptr), TSC_E_BAD_SESSION);
    }
    EXPECT_EQ(rec.drain(), 0);
    // The session is still in step: the next request is the first the server sees.
    ASSERT_EQ(tsc_enumapp(rec.s), 0);
    EXPECT_EQ(rec.drain(), 1);
    std::vector<std::string> got = rec.finish();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "ENUMAPP\r\n.\r\n");
    tscb_free(changes);
}

TEST(Commands, NoSessionGivesInvalidHandle) {
    const uint16_t one[] = {1};
    unsigned char junk[512] = {};
    auto* fake = reinterpret_cast<tsc_session*>(junk);
    for (tsc_session* s : {static_cast<tsc_session*>(nullptr), fake}) {
        EXPECT_EQ(tsc_enumapp(s), TSC_E_BAD_SESSION);
        EXPECT_EQ(tsc_getappinfo(s, 1), TSC_E_BAD_SESSION);
        EXPECT_EQ(tsc_enumoptcnts2(s, 1, one, 1), TSC_E_BAD_SESSION);
        EXPECT_EQ(tsc_adduser(s, 1, "x"), TSC_E_BAD_SESSION);
        EXPECT_EQ(tsc_mlogin(s, "admin", "secret"), TSC_E_BAD_SESSION);
    }
}

TEST(ManagerLogin, LineFieldsAndDigests) {
    for (const char* address : {"127.0.0.1", "127.0.0.2"}) {
        SCOPED_TRACE(address);
        Recorder rec(TSC_OPEN_ENCIPHERED, address);
        ASSERT_NE(rec.s, nullptr);
        char password[] = "s3cret pass";
        ASSERT_EQ(tsc_mlogin(rec.s, "admin", password), 0);
        ASSERT_EQ(tsc_mlogin(rec.s, "admin", password), 0);
        // Nothing of the login line stays in the session's request lines.
        EXPECT_EQ(text_list_count(tsc_request_lines(rec.s)), 0u);
        tsc_wipe_text(password);
        EXPECT_EQ(password[0], '\0');
        tsc_blob* answer = tsc_getresponse(rec.s);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(tesk::view(&static_cast<const tsc_response_data*>(answer->data)->command),
                  "//MLOGIN");
        tscb_free(answer);
        std::vector<std::string> got = rec.finish();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], got[1]); // the same digests in every login
        const std::string prefix = tsc_login_prefix();
        EXPECT_EQ(got[0], std::string("//MLOGIN ") + peer::test_realm + "\t" +
                              expected_digest(prefix.c_str(), address, "admin") + "\t" +
                              expected_digest(prefix.c_str(), address, "s3cret pass") +
                              "\tadmin\r\n");
    }
}

TEST(ManagerLogin, PrefixIsASetting) {
    EXPECT_EQ(std::strlen(tsc_login_prefix_default()),
              static_cast<size_t>(TSC_LOGIN_PREFIX_LENGTH));
    unsetenv(TSC_LOGIN_PREFIX_ENV);
    EXPECT_STREQ(tsc_login_prefix(), tsc_login_prefix_default());
    setenv(TSC_LOGIN_PREFIX_ENV, "ABCDEFG", 1);
    EXPECT_STREQ(tsc_login_prefix(), "ABCDEFG");
    setenv(TSC_LOGIN_PREFIX_ENV, "TOOLONGX", 1); // not 7 characters: ignored
    EXPECT_STREQ(tsc_login_prefix(), tsc_login_prefix_default());
    EXPECT_EQ(tsc_set_login_prefix("SIXCHR"), TSC_E_UNKNOWN);
    EXPECT_EQ(tsc_set_login_prefix("BAD\tTAB"), TSC_E_UNKNOWN);
    ASSERT_EQ(tsc_set_login_prefix("SETTING"), 0);
    EXPECT_STREQ(tsc_login_prefix(), "SETTING");

    Recorder rec;
    ASSERT_NE(rec.s, nullptr);
    ASSERT_EQ(tsc_mlogin(rec.s, "admin", "pw"), 0);
    std::vector<std::string> got = rec.finish();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find(expected_digest("SETTING", "127.0.0.1", "pw")), std::string::npos);
    EXPECT_EQ(tsc_set_login_prefix(nullptr), 0);
    unsetenv(TSC_LOGIN_PREFIX_ENV);
    EXPECT_STREQ(tsc_login_prefix(), tsc_login_prefix_default());
}

// One thread sets the prefix back and forth while another reads it and logs in: every read is
// one whole prefix, never a mixture, and the reader's text does not change under him. Built with
// -fsanitize=thread this also shows that the setting is free of data races.
TEST(ManagerLogin, PrefixIsSafeToReadWhileAnotherThreadSetsIt) {
    const std::string first = "FIRSTPR", second = "SECONDP";
    ASSERT_EQ(tsc_set_login_prefix(first.c_str()), 0);
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        for (int i = 0; i < 20000 && !stop; ++i)
            tsc_set_login_prefix(i % 2 ? first.c_str() : second.c_str());
    });
    int mixed = 0;
    for (int i = 0; i < 20000; ++i) {
        const char* p = tsc_login_prefix();
        const std::string seen = p;
        if (seen != first && seen != second)
            ++mixed;
        if (std::string(p) != seen) // the borrowed text stays as it was read
            ++mixed;
    }
    Recorder rec;
    ASSERT_NE(rec.s, nullptr);
    EXPECT_EQ(tsc_mlogin(rec.s, "admin", "pw"), 0);
    stop = true;
    setter.join();
    EXPECT_EQ(mixed, 0);
    std::vector<std::string> got = rec.finish();
    ASSERT_EQ(got.size(), 1u);
    const bool one_of_them =
        got[0].find(expected_digest(first.c_str(), "127.0.0.1", "pw")) != std::string::npos ||
        got[0].find(expected_digest(second.c_str(), "127.0.0.1", "pw")) != std::string::npos;
    EXPECT_TRUE(one_of_them);
    EXPECT_EQ(tsc_set_login_prefix(nullptr), 0);
}
