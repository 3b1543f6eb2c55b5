// The client configuration file: locating, reading with defaults, and the writer, which
// replaces the old file whole where that keeps what the file is, and otherwise writes it in
// place - succeeding and refusing wherever a plain truncating writer does.
#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "other_user.h"
#include "temp_dir.h"
#include "tesk/config.h"
#include "tesk/errors.h"

namespace {

// The line of 77 characters that frames the header of a written file.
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

    std::vector<std::string> names() const { return names_in(dir); }

    static std::vector<std::string> names_in(const std::string& folder) {
        std::vector<std::string> out;
        if (DIR* d = ::opendir(folder.c_str())) {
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

// ------------------------------------------- saving beside the plain writer

// The plain writer of the file: fopen(path, "w"), one write, fclose. The writer under test must
// succeed where this succeeds and refuse where it refuses, with the same codes.
int plain_write(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return TSC_E_CONFIG_OPEN;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    return ok ? TSC_OK : TSC_E_CONFIG_WRITE;
}

// An account the save runs under; the test's own user when absent.
struct identity {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups; // supplementary groups
};

// One situation a save meets, built afresh in a folder of its own for each writer.
struct situation {
    std::string path;                  // what the writer is given
    std::optional<identity> saver;     // who saves
    rlim_t size_limit = RLIM_INFINITY; // the saver's file-size limit
    std::string bind_source;           // bound onto path (mount --bind) for the saver
    struct stat before = {};           // the file at path before the save (filled in by the run)
};

situation at(const std::string& p) {
    situation s;
    s.path = p;
    return s;
}

constexpr int kAsPlain = INT_MIN;  // expected code: whatever the plain writer gives
constexpr int kCannotMount = -77;  // the saver's bind mount could not be made
constexpr int kCannotSwitch = -78; // the saver's account could not be taken

struct save_case {
    const char* name;
    std::function<situation(const std::string& folder)> make;
    int rc; // expected of both writers, or kAsPlain
    std::function<void(const situation& s, const std::string& written)> check;
};

struct stat stat_of(const std::string& p) {
    struct stat st = {};
    ::stat(p.c_str(), &st);
    return st;
}

mode_t process_umask() {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class ConfigSaving : public ConfigFile {
protected:
    // Runs save in a child process as the situation's saver - in a mount namespace of its own
    // when a file is bound, so the mount goes with the child on every path - and returns its
    // code; 1000 for a child that died or was killed after ten seconds.
    static int save_as(const situation& s, const std::function<int()>& save) {
        pid_t pid = ::fork();
        if (pid == 0) {
            if (!s.bind_source.empty() &&
                (::unshare(CLONE_NEWNS) != 0 ||
                 ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 ::mount(s.bind_source.c_str(), s.path.c_str(), nullptr, MS_BIND, nullptr) != 0))
                ::_exit(-kCannotMount);
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit lim = {s.size_limit, s.size_limit};
            if (s.size_limit != RLIM_INFINITY)
                ::setrlimit(RLIMIT_FSIZE, &lim);
            if (s.saver && (::setgroups(s.saver->groups.size(), s.saver->groups.data()) != 0 ||
                            ::setgid(s.saver->gid) != 0 || ::setuid(s.saver->uid) != 0))
                ::_exit(-kCannotSwitch);
            ::_exit(-save());
        }
        int status = 0;
        for (int i = 0; i < 1000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
            ::usleep(10000);
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return 1000;
        }
        return WIFEXITED(status) ? -WEXITSTATUS(status) : 1000;
    }

    // The text the writer makes for a file of this name, written in a folder of its own.
    std::string text_for(const std::string& p) {
        std::string name = p.substr(p.rfind('/') + 1);
        std::string folder = new_folder("text");
        tsc_config c = two_servers();
        EXPECT_EQ(tsc_config_write((folder + "/" + name).c_str(), &c), 0);
        return slurp(folder + "/" + name);
    }

    std::string new_folder(const std::string& stem) {
        std::string f = path(stem + std::to_string(++m_folders));
        EXPECT_EQ(::mkdir(f.c_str(), 0755), 0);
        return f;
    }

    // Builds the case twice, saves one copy with the plain writer and the other with the writer
    // under test, compares the codes and checks the second copy. False when the bind mount of
    // the case cannot be made here.
    bool run(const save_case& c) {
        SCOPED_TRACE(c.name);
        situation plain = c.make(new_folder("plain")), ours = c.make(new_folder("ours"));
        plain.before = stat_of(plain.path);
        ours.before = stat_of(ours.path);
        const std::string text = text_for(ours.path);
        int plain_rc = save_as(plain, [&] { return plain_write(plain.path, text); });
        int rc = save_as(ours, [&] {
            tsc_config cfg = two_servers();
            return tsc_config_write(ours.path.c_str(), &cfg);
        });
        if (rc == kCannotMount || plain_rc == kCannotMount)
            return false;
        EXPECT_NE(rc, kCannotSwitch);
        EXPECT_EQ(rc, plain_rc);
        if (c.rc != kAsPlain) {
            EXPECT_EQ(rc, c.rc);
        }
        if (c.check)
            c.check(ours, text);
        // Nothing of the save is left beside the file.
        for (const std::string& n : names_in(folder_of(ours.path)))
            EXPECT_NE(n.rfind(".tsc-", 0), 0u) << n;
        return true;
    }

    static std::string folder_of(const std::string& p) { return p.substr(0, p.rfind('/')); }

    static const std::string& old_text() {
        static const std::string t = "server: old\nport: 1\n# notes\n";
        return t;
    }

    // An old file with the old text, its mode set.
    static std::string old_file(const std::string& p, mode_t mode = 0644) {
        std::ofstream(p, std::ios::binary) << old_text();
        ::chmod(p.c_str(), mode);
        return p;
    }

    int m_folders = 0;
};

// The test's own user in every situation it can make alone.
TEST_F(ConfigSaving, KeepsWhatTheFileIs) {
    const bool root = ::geteuid() == 0;
    const mode_t created_mode = 0666 & ~process_umask();
    auto written = [](const std::string& p, const std::string& text) {
        EXPECT_EQ(slurp(p), text) << p;
    };
    const save_case cases[] = {
        {"new file, made with the mode of a plain create",
         [](const std::string& f) { return at(f + "/new.conf"); }, 0,
         [&](const situation& s, const std::string& text) {
             written(s.path, text);
             EXPECT_EQ(stat_of(s.path).st_mode & 07777, created_mode);
         }},
        {"new file under a file-size limit: refused, nothing left",
         [](const std::string& f) {
             situation s = at(f + "/new.conf");
             s.size_limit = 100;
             return s;
         },
         TSC_E_CONFIG_WRITE,
         [&](const situation& s, const std::string&) {
             EXPECT_EQ(names_in(folder_of(s.path)), std::vector<std::string>{});
         }},
        {"own file replaced, mode kept",
         [](const std::string& f) { return at(old_file(f + "/own.conf", 0604)); }, 0,
         [&](const situation& s, const std::string& text) {
             written(s.path, text);
             struct stat st = stat_of(s.path);
             EXPECT_EQ(st.st_mode & 07777, 0604u);
             EXPECT_EQ(st.st_uid, s.before.st_uid);
             EXPECT_EQ(st.st_gid, s.before.st_gid);
             EXPECT_FALSE(same_inode(st, s.before)); // a whole new file took its place
         }},
        {"hard link stays one file with its other name",
         [](const std::string& f) {
             old_file(f + "/a.conf");
             ::link((f + "/a.conf").c_str(), (f + "/b.conf").c_str());
             return at(f + "/a.conf");
         },
         0,
         [&](const situation& s, const std::string& text) {
             written(s.path, text);
             std::string other = folder_of(s.path) + "/b.conf";
             EXPECT_TRUE(same_inode(stat_of(other), s.before));
             EXPECT_EQ(stat_of(s.path).st_nlink, 2u);
             written(other, text);
         }},
        {"245-character name",
         [](const std::string& f) { return at(old_file(f + "/" + std::string(245, 'n'))); }, 0,
         [&](const situation& s, const std::string& text) { written(s.path, text); }},
        {"255-character name",
         [](const std::string& f) { return at(old_file(f + "/" + std::string(255, 'n'))); }, 0,
         [&](const situation& s, const std::string& text) { written(s.path, text); }},
        {"extended attribute kept",
         [](const std::string& f) {
             std::string p = old_file(f + "/x.conf");
             ::setxattr(p.c_str(), "user.tesk", "kept", 4, 0);
             return at(p);
         },
         0,
         [&](const situation& s, const std::string& text) {
             written(s.path, text);
             char value[16] = {};
             ssize_t n = ::getxattr(s.path.c_str(), "user.tesk", value, sizeof value);
             if (n < 0 && errno == ENOTSUP)
                 return; // a file system without user attributes
             EXPECT_EQ(std::string(value, n > 0 ? static_cast<size_t>(n) : 0), "kept");
         }},
        {"dangling symbolic link: the file it names is made, the link stays",
         [](const std::string& f) {
             ::symlink("target.conf", (f + "/link.conf").c_str());
             return at(f + "/link.conf");
         },
         0,
         [&](const situation& s, const std::string& text) {
             struct stat st;
             ASSERT_EQ(::lstat(s.path.c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode));
             written(folder_of(s.path) + "/target.conf", text);
         }},
        {"file-size limit: refused, old file whole",
         [](const std::string& f) {
             situation s = at(old_file(f + "/limit.conf"));
             s.size_limit = 100;
             return s;
         },
         TSC_E_CONFIG_WRITE,
         [&](const situation& s, const std::string&) {
             written(s.path, old_text());
             EXPECT_EQ(names_in(folder_of(s.path)), std::vector<std::string>{"limit.conf"});
         }},
        {"file-size limit on a hard-linked file: refused, old file whole",
         [](const std::string& f) {
             old_file(f + "/a.conf");
             ::link((f + "/a.conf").c_str(), (f + "/b.conf").c_str());
             situation s = at(f + "/a.conf");
             s.size_limit = 100;
             return s;
         },
         TSC_E_CONFIG_WRITE,
         [&](const situation& s, const std::string&) {
             written(s.path, old_text());
             EXPECT_EQ(stat_of(s.path).st_nlink, 2u);
         }},
    };
    for (const save_case& c : cases)
        run(c);

    // A device node stays one: written into, not replaced by a regular file.
    if (root)
        run({"device node",
             [](const std::string& f) {
                 ::mknod((f + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3));
                 return at(f + "/null");
             },
             kAsPlain,
             [](const situation& s, const std::string&) {
                 struct stat st;
                 ASSERT_EQ(::lstat(s.path.c_str(), &st), 0);
                 EXPECT_TRUE(S_ISCHR(st.st_mode));
             }});
}

// Files of other users, saved by them and by root. Needs root, to make the accounts.
TEST_F(ConfigSaving, OtherUsersFiles) {
    tesk_test::other_user owner, saver;
    if (!owner.available() || !saver.available())
        GTEST_SKIP() << (owner.available() ? saver.reason() : owner.reason());
    enum party { root, the_owner, the_saver, the_saver_in_owners_group };
    auto uid_of = [&](party p) {
        return p == root ? 0 : p == the_owner ? owner.uid() : saver.uid();
    };
    auto gid_of = [&](party p) {
        return p == root ? 0 : p == the_owner ? owner.gid() : saver.gid();
    };
    const struct {
        const char* name;
        party folder_owner;
        mode_t folder_mode;
        party file_owner, file_group;
        mode_t file_mode;
        party who_saves;
        int rc;
        bool same_file; // written in place rather than replaced
    } cases[] = {
        {"another user's writable file in a sticky folder: written in place", root, 01777,
         the_owner, the_owner, 0666, the_saver, 0, true},
        {"another user's file the saver may not write: refused", root, 01777, the_owner, the_owner,
         0644, the_saver, TSC_E_CONFIG_OPEN, true},
        {"writable file in a folder the saver cannot add to: written in place", root, 0555, root,
         root, 0666, the_saver, 0, true},
        {"root's writable file saved by a user who may add to its folder: owner kept", the_saver,
         0755, root, root, 0666, the_saver, 0, true},
        {"root saving another user's file: replaced, owner, group and mode kept", root, 0755,
         the_owner, the_owner, 0640, root, 0, false},
        {"group-shared file saved by a member of the group: replaced, group kept", the_saver, 0755,
         the_saver, the_owner, 0660, the_saver_in_owners_group, 0, false},
        {"own file of a group the saver is not in: written in place, group kept", the_saver, 0755,
         the_saver, the_owner, 0664, the_saver, 0, true},
    };
    for (const auto& c : cases)
        run({c.name,
             [&](const std::string& f) {
                 situation s = at(old_file(f + "/user.conf"));
                 EXPECT_EQ(::chown(s.path.c_str(), uid_of(c.file_owner), gid_of(c.file_group)), 0);
                 EXPECT_EQ(::chmod(s.path.c_str(), c.file_mode), 0);
                 EXPECT_EQ(::chown(f.c_str(), uid_of(c.folder_owner), gid_of(c.folder_owner)), 0);
                 EXPECT_EQ(::chmod(f.c_str(), c.folder_mode), 0);
                 if (c.who_saves != root)
                     s.saver = identity{saver.uid(), saver.gid(), {}};
                 if (c.who_saves == the_saver_in_owners_group)
                     s.saver->groups = {owner.gid()};
                 return s;
             },
             c.rc,
             [&](const situation& s, const std::string& text) {
                 EXPECT_EQ(slurp(s.path), c.rc == 0 ? text : old_text());
                 struct stat st = stat_of(s.path);
                 EXPECT_EQ(st.st_uid, s.before.st_uid);
                 EXPECT_EQ(st.st_gid, s.before.st_gid);
                 EXPECT_EQ(st.st_mode & 07777, s.before.st_mode & 07777);
                 EXPECT_EQ(same_inode(st, s.before), c.same_file);
             }});

    // A link that root's open may not follow (fs.protected_symlinks) is refused as by fopen;
    // one it follows has its target written, and stays a link.
    int protected_symlinks = 0;
    std::ifstream("/proc/sys/fs/protected_symlinks") >> protected_symlinks;
    run({"another user's symbolic link in a sticky world-writable folder to a root file",
         [&](const std::string& f) {
             ::chmod(f.c_str(), 01777);
             ::mkdir((f + "/root-only").c_str(), 0755);
             std::string target = old_file(f + "/root-only/target.conf", 0644);
             std::string link = f + "/link.conf";
             EXPECT_EQ(::symlink(target.c_str(), link.c_str()), 0);
             EXPECT_EQ(::lchown(link.c_str(), owner.uid(), owner.gid()), 0);
             return at(link);
         },
         protected_symlinks ? TSC_E_CONFIG_OPEN : 0,
         [&](const situation& s, const std::string& text) {
             std::string target = folder_of(s.path) + "/root-only/target.conf";
             EXPECT_EQ(slurp(target), protected_symlinks ? old_text() : text);
             struct stat st;
             ASSERT_EQ(::lstat(s.path.c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode));
             EXPECT_EQ(stat_of(target).st_uid, 0u);
             EXPECT_EQ(stat_of(target).st_mode & 07777, 0644u);
         }});
}

// A file bound onto another name (as in containers): written through the mount, in place. Needs
// root, for the mount.
TEST_F(ConfigSaving, BindMountedFile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for mount --bind";
    const std::string placeholder = "under the mount\n";
    auto bound = [&](const std::string& source, const std::string& f) {
        situation s = at(f + "/bound.conf");
        std::ofstream(s.path, std::ios::binary) << placeholder;
        s.bind_source = source;
        return s;
    };
    auto through_the_mount = [&](const situation& s, const std::string& text) {
        EXPECT_EQ(slurp(s.bind_source), text);
        EXPECT_EQ(slurp(s.path), placeholder); // the file under the mount never changed
    };
    if (!run({"file of the same file system",
              [&](const std::string& f) { return bound(old_file(f + "/source.conf"), f); }, 0,
              through_the_mount}))
        GTEST_SKIP() << "no bind mount here";

    // A file of another file system (the tmpfs of /dev/shm) bound here.
    struct shm_files {
        std::vector<std::string> names;
        ~shm_files() {
            for (const std::string& p : names)
                ::unlink(p.c_str());
        }
    } shm;
    if (!run({"file of another file system",
              [&](const std::string& f) {
                  char name[] = "/dev/shm/tesk-config-XXXXXX";
                  int fd = ::mkstemp(name);
                  if (fd >= 0)
                      ::close(fd);
                  shm.names.push_back(old_file(name));
                  return bound(name, f);
              },
              0, through_the_mount}))
        GTEST_SKIP() << "no file of another file system to bind (/dev/shm)";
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
