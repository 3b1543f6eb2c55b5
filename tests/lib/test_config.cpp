// The client configuration file: locating, reading with defaults, and the
// writer that replaces the old file only when the new one is complete.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "tesk/config.h"
#include "tesk/errors.h"

namespace {

const std::string rule(77, '#');

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(dir.c_str(), 0755);
        // Never consult the machine's own setting.
        ::setenv(TSC_MACHINE_CONFIG_ENV, (dir + "/no-such-setting").c_str(), 1);
    }
    void TearDown() override { ::unsetenv(TSC_MACHINE_CONFIG_ENV); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    std::string put(const std::string& name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary) << content;
        return path(name);
    }

    static std::string slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    out.emplace_back(e->d_name);
            ::closedir(d);
        }
        return out;
    }

    // Runs fn in a child process, as an ordinary user when the test runs as
    // root, and gives back its result.
    static int in_child(bool other_user, const std::function<int()>& fn) {
        pid_t pid = ::fork();
        if (pid == 0) {
            if (other_user && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(99);
            ::_exit(-fn());
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? -WEXITSTATUS(status) : 1000;
    }

    static tsc_config two_servers() {
        tsc_config c{};
        std::strcpy(c.servers[0], "master.example");
        std::strcpy(c.servers[1], "10.0.0.2");
        c.server_count = 2;
        std::strcpy(c.port, "7000");
        c.keepalive = 30;
        c.rtimeout = 90;
        c.stimeout = 45;
        c.loglevel = 6;
        return c;
    }

    tesk_test::temp_dir tmp{"tesk-config"};
    const std::string dir = tmp.path();
};

// ------------------------------------------------------------------ reading

TEST_F(ConfigFile, ReadsKeysDefaultsAndBounds) {
    std::string p = put("a.conf", "# comment\n"
                                  "server: one\n"
                                  "\n"
                                  "server:two\r\n"
                                  "server: \t three\r"
                                  "server: four\n"
                                  "server: five\n"
                                  "port: 7000\n"
                                  "keepalive: 0\n"
                                  "rtimeout: -5\n"
                                  "loglevel: -3\n"
                                  "5221: 5241\n"
                                  "conn_retry: 11\n"
                                  "conn_timer: 100\n"
                                  "log-server: logs.example\n");
    tsc_config c;
    std::memset(&c, 0x5a, sizeof c);
    ASSERT_EQ(tsc_config_read(p.c_str(), &c), 0);
    EXPECT_EQ(c.server_count, 4);
    EXPECT_STREQ(c.servers[0], "one");
    EXPECT_STREQ(c.servers[1], "two");
    EXPECT_STREQ(c.servers[2], "three");
    EXPECT_STREQ(c.servers[3], "four");
    EXPECT_EQ(c.current_server, -1);
    EXPECT_STREQ(c.port, "7000");
    EXPECT_EQ(c.keepalive, 20);
    EXPECT_EQ(c.rtimeout, 600);
    EXPECT_EQ(c.stimeout, 600); // absent
    EXPECT_EQ(c.loglevel, -3);
    EXPECT_EQ(c.mode_5221, TSC_MODE_PLAIN);
    EXPECT_EQ(c.conn_retry, 4);
    EXPECT_EQ(c.conn_timer, 100);
    EXPECT_STREQ(c.log_server, "logs.example");
}

TEST_F(ConfigFile, LineShapes) {
    const std::string s255(255, 's'), s256(256, 's');
    const struct {
        const char* name;
        std::string body; // port line added unless the case has one
        std::string server0;
        int keepalive;
        std::string port;
    } cases[] = {
        {"capital key ignored", "Server: x\nserver: y\n", "y", 20, "1"},
        {"key not in first column", " server: x\n", "", 20, "1"},
        {"blank after number ignored", "keepalive: 30 \n", "", 20, "1"},
        {"later number wins", "keepalive: 30\nkeepalive: 40\n", "", 40, "1"},
        {"blank after port kept", "port: 99 \n", "", 20, "99 "},
        {"later port replaces", "port: 1\nport:2\n", "", 20, "2"},
        {"255 characters kept", "server: " + s255 + "\n", s255, 20, "1"},
        {"256 characters ignored, not cut", "server: " + s256 + "\n", "", 20, "1"},
        {"NUL in value ignored", std::string("server: a\0b\n", 12), "", 20, "1"},
        {"NUL in number ignored", std::string("keepalive: 5\0\n", 14), "", 20, "1"},
        {"huge number clamped", "keepalive: 99999999999999999999\n", "", 2147483647, "1"},
        {"last line without end", "keepalive: 31", "", 31, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = c.body;
        if (body.find("port:") == std::string::npos)
            body = "port: 1\n" + body;
        tsc_config cfg;
        ASSERT_EQ(tsc_config_read(put("shape.conf", body).c_str(), &cfg), 0);
        EXPECT_EQ(cfg.servers[0], c.server0);
        EXPECT_EQ(cfg.server_count, c.server0.empty() ? 0 : 1);
        EXPECT_EQ(cfg.keepalive, c.keepalive);
        EXPECT_EQ(cfg.port, c.port);
    }
}

TEST_F(ConfigFile, NoPortLineFailsWithoutDefaults) {
    tsc_config c;
    EXPECT_EQ(tsc_config_read(put("np.conf", "server: a\nserver: b\nkeepalive: 0\n").c_str(), &c),
              TSC_E_CONFIG_READ);
    EXPECT_EQ(c.server_count, 2);
    EXPECT_STREQ(c.servers[1], "b");
    EXPECT_EQ(c.keepalive, 0);
    EXPECT_EQ(c.rtimeout, 0);
    EXPECT_EQ(c.current_server, -1);
    // An empty file, and one with a very long line and no port, alike.
    EXPECT_EQ(tsc_config_read(put("empty.conf", "").c_str(), &c), TSC_E_CONFIG_READ);
    EXPECT_EQ(tsc_config_read(put("long.conf", std::string(1 << 20, 'x')).c_str(), &c),
              TSC_E_CONFIG_READ);
}

TEST_F(ConfigFile, FilesThatCannotBeRead) {
    tsc_config c;
    c.port[0] = 'x';
    EXPECT_EQ(tsc_config_read(path("missing.conf").c_str(), &c), TSC_E_CONFIG_OPEN);
    EXPECT_EQ(c.port[0], '\0'); // zeroed before anything else
    EXPECT_EQ(c.current_server, -1);
    EXPECT_EQ(tsc_config_read(dir.c_str(), &c), TSC_E_CONFIG_OPEN);
    EXPECT_EQ(tsc_config_read(nullptr, &c), TSC_E_UNKNOWN);
    EXPECT_EQ(tsc_config_read(path("x").c_str(), nullptr), TSC_E_UNKNOWN);

    std::string secret = put("secret.conf", "port: 1\n");
    ::chmod(secret.c_str(), 0000);
    EXPECT_EQ(in_child(true,
                       [&] {
                           tsc_config cc;
                           return tsc_config_read(secret.c_str(), &cc);
                       }),
              TSC_E_CONFIG_OPEN);
}

// ------------------------------------------------------------------ writing

TEST_F(ConfigFile, WritesTheDocumentedLayout) {
    tsc_config c = two_servers();
    std::string p = path("quarvelc.conf");
    ASSERT_EQ(tsc_config_write(p.c_str(), &c), 0);
    EXPECT_EQ(slurp(p),
              rule +
                  "\n# quarvelc.conf : [quarvel] client configuration file.\n"
                  "# Copyright (C) Brumel. All rights reserved.\n" +
                  rule + "\n#\n# name: value\n#\n" + rule +
                  "\n\n"
                  "server: master.example\nserver: 10.0.0.2\nport: 7000\n\nkeepalive: 30\n\n"
                  "rtimeout: 90\nstimeout: 45\nloglevel: 6\n");
    EXPECT_EQ(names(), std::vector<std::string>{"quarvelc.conf"}); // nothing left beside it
}

TEST_F(ConfigFile, WrittenFileReadsBack) {
    tsc_config c = two_servers();
    c.mode_5221 = TSC_MODE_PLAIN;
    c.conn_retry = 7;
    c.conn_timer = 9;
    std::strcpy(c.log_server, "logs");
    std::strcpy(c.servers[2], ""); // an empty slot is skipped
    std::strcpy(c.servers[3], "s4");
    c.server_count = 4;
    std::string p = path("rt.conf");
    ASSERT_EQ(tsc_config_write(p.c_str(), &c), 0);
    EXPECT_NE(slurp(p).find("\n5221: 5241\n"), std::string::npos);
    tsc_config r;
    ASSERT_EQ(tsc_config_read(p.c_str(), &r), 0);
    EXPECT_EQ(r.server_count, 3);
    EXPECT_STREQ(r.servers[0], "master.example");
    EXPECT_STREQ(r.servers[1], "10.0.0.2");
    EXPECT_STREQ(r.servers[2], "s4");
    EXPECT_STREQ(r.port, "7000");
    EXPECT_EQ(r.keepalive, 30);
    EXPECT_EQ(r.rtimeout, 90);
    EXPECT_EQ(r.stimeout, 45);
    EXPECT_EQ(r.loglevel, 6);
    EXPECT_EQ(r.mode_5221, TSC_MODE_PLAIN);
    EXPECT_EQ(r.conn_retry, 4); // not written back
    EXPECT_EQ(r.conn_timer, 25);
    EXPECT_STREQ(r.log_server, "");

    c.mode_5221 = 5221; // any other value is not written
    ASSERT_EQ(tsc_config_write(p.c_str(), &c), 0);
    EXPECT_EQ(slurp(p).find("5221:"), std::string::npos);
}

TEST_F(ConfigFile, ReplacesOldFileKeepingPermissionsAndLinks) {
    std::string p = put("perm.conf", "# old comment\nport: 1\n");
    ::chmod(p.c_str(), 0640);
    tsc_config c = two_servers();
    ASSERT_EQ(tsc_config_write(p.c_str(), &c), 0);
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(slurp(p).find("old comment"), std::string::npos);

    // Writing through a symbolic link replaces its target and keeps the link.
    std::string link = path("link.conf");
    ASSERT_EQ(::symlink(p.c_str(), link.c_str()), 0);
    c.keepalive = 77;
    ASSERT_EQ(tsc_config_write(link.c_str(), &c), 0);
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(slurp(p).find("keepalive: 77\n"), std::string::npos);
    // The header names the file as the caller called it.
    EXPECT_NE(slurp(p).find("# link.conf : "), std::string::npos);
}

TEST_F(ConfigFile, FailedWriteLeavesOldFileByteForByte) {
    const std::string old = "server: old\r\nport: 1\n# the administrator's notes\n";
    std::string p = put("keep.conf", old);
    // A file-size limit far below the new content makes the write fail halfway.
    int rc = in_child(false, [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {100, 100};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        tsc_config c = two_servers();
        return tsc_config_write(p.c_str(), &c);
    });
    EXPECT_EQ(rc, TSC_E_CONFIG_WRITE);
    EXPECT_EQ(slurp(p), old);
    EXPECT_EQ(names(), std::vector<std::string>{"keep.conf"}); // no half-written file left
}

TEST_F(ConfigFile, WriteRefusals) {
    tsc_config c = two_servers();
    const std::string old = "port: 1\n";
    std::string p = put("w.conf", old);

    EXPECT_EQ(tsc_config_write(path("no/such/folder.conf").c_str(), &c), TSC_E_CONFIG_OPEN);
    EXPECT_EQ(tsc_config_write(dir.c_str(), &c), TSC_E_CONFIG_OPEN);
    EXPECT_EQ(tsc_config_write(nullptr, &c), TSC_E_UNKNOWN);
    EXPECT_EQ(tsc_config_write(p.c_str(), nullptr), TSC_E_UNKNOWN);

    // A line end inside a value would become an entry of its own.
    tsc_config bad = c;
    std::strcpy(bad.servers[1], "host\nport: 99");
    EXPECT_EQ(tsc_config_write(p.c_str(), &bad), TSC_E_UNKNOWN);
    bad = c;
    std::strcpy(bad.port, "1\r");
    EXPECT_EQ(tsc_config_write(p.c_str(), &bad), TSC_E_UNKNOWN);
    EXPECT_EQ(slurp(p), old);

    // A file its user may not write stays as it is, even in a writable folder.
    ::chmod(dir.c_str(), 0777);
    ::chmod(p.c_str(), 0444);
    EXPECT_EQ(in_child(true, [&] { return tsc_config_write(p.c_str(), &c); }), TSC_E_CONFIG_OPEN);
    EXPECT_EQ(slurp(p), old);
    EXPECT_EQ(names(), std::vector<std::string>{"w.conf"});

    // A writable file in a folder its user may not add to is still written, in place.
    ::chmod(p.c_str(), 0666);
    ::chmod(dir.c_str(), 0555);
    EXPECT_EQ(in_child(true, [&] { return tsc_config_write(p.c_str(), &c); }), 0);
    ::chmod(dir.c_str(), 0777);
    EXPECT_NE(slurp(p).find("server: 10.0.0.2\n"), std::string::npos);
    EXPECT_EQ(names(), std::vector<std::string>{"w.conf"});
}

TEST_F(ConfigFile, FieldsWithoutTerminatorNeverReadPast) {
    tsc_config c = two_servers();
    std::memset(c.servers[0], 'h', sizeof c.servers[0]);
    std::memset(c.port, '9', sizeof c.port);
    c.server_count = 99; // bounded to the four slots
    std::string p = path("full.conf");
    ASSERT_EQ(tsc_config_write(p.c_str(), &c), 0);
    tsc_config r;
    ASSERT_EQ(tsc_config_read(p.c_str(), &r), 0);
    EXPECT_EQ(std::string(r.servers[0]), std::string(255, 'h'));
    EXPECT_EQ(std::string(r.port), std::string(63, '9'));
}

// ----------------------------------------------------------------- locating

TEST_F(ConfigFile, LocateThroughMachineSetting) {
    std::string target = put("client.conf", "port: 1\n");
    std::string setting = path("setting");
    ::setenv(TSC_MACHINE_CONFIG_ENV, setting.c_str(), 1);
    const struct {
        const char* name;
        std::string content;
        std::string expected;
    } cases[] = {
        {"value names a file", "# machine settings\nclient-config=" + target + "\n", target},
        {"blanks around", "  client-config = " + target + "  \r\n", target},
        {"first value counts", "client-config=" + target + "\nclient-config=/nowhere\n", target},
        {"value names a missing file", "client-config=" + path("gone.conf") + "\n",
         TSC_CONFIG_DEFAULT_PATH},
        {"value names a folder", "client-config=" + dir + "\n", TSC_CONFIG_DEFAULT_PATH},
        {"empty value", "client-config=\n", TSC_CONFIG_DEFAULT_PATH},
        {"no value", "other=" + target + "\n", TSC_CONFIG_DEFAULT_PATH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("setting", c.content);
        EXPECT_EQ(std::string(tsc_config_locate()), c.expected);
    }
    ::unlink(setting.c_str());
    EXPECT_STREQ(tsc_config_locate(), TSC_CONFIG_DEFAULT_PATH);
}

} // namespace
