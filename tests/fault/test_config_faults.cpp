// The configuration writer under process faults: killed at any moment while it saves, and out
// of room for the new file. The file on disk is always one whole version, never a mixture or
// a stump, and a failed save says so.
#include "temp_dir.h"
#include "tesk/config.h"
#include "tesk/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <random>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// A record with long texts, so that a save takes several writes' worth of bytes.
tsc_config version(char fill, int keepalive) {
    tsc_config c{};
    for (int i = 0; i < TSC_CONFIG_MAX_SERVERS; ++i) {
        std::memset(c.servers[i], fill, TSC_CONFIG_SERVER_SIZE - 1);
        c.servers[i][0] = static_cast<char>('0' + i);
    }
    c.server_count = TSC_CONFIG_MAX_SERVERS;
    std::snprintf(c.port, sizeof c.port, "%d", 12250 + keepalive);
    c.keepalive = keepalive;
    c.rtimeout = c.stimeout = 60;
    c.loglevel = 7;
    return c;
}

class ConfigFaults : public ::testing::Test {
protected:
    void SetUp() override {
        path = tmp.file("client.conf");
        // The two versions as the writer makes them under this name; the first stays on disk.
        tsc_config a = version('a', 21), b = version('b', 42);
        ASSERT_EQ(tsc_config_write(path.c_str(), &b), 0);
        text_b = read_all(path);
        ASSERT_EQ(tsc_config_write(path.c_str(), &a), 0);
        text_a = read_all(path);
        ASSERT_NE(text_a, text_b);
    }
    tesk_test::temp_dir tmp{"tesk-config-faults"};
    const std::string dir = tmp.path();
    std::string path, text_a, text_b;
};

} // namespace

// A saving process killed at random moments: afterwards the file holds exactly one of the
// versions and reads as it.
TEST_F(ConfigFaults, KilledWhileSavingLeavesOneWholeFile) {
    std::mt19937 random(20261218);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            tsc_config a = version('a', 21), b = version('b', 42);
            for (int i = 0; i < 100000; ++i)
                tsc_config_write(path.c_str(), i % 2 ? &a : &b);
            _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 5000));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);

        const std::string now = read_all(path);
        ASSERT_TRUE(now == text_a || now == text_b)
            << "round " << round << ": " << now.size() << " bytes";
        tsc_config got;
        ASSERT_EQ(tsc_config_read(path.c_str(), &got), 0);
        EXPECT_EQ(got.server_count, TSC_CONFIG_MAX_SERVERS);
        EXPECT_TRUE(got.keepalive == 21 || got.keepalive == 42);
        // A save cut off by the kill may leave its unfinished new file beside the old one; the
        // next save must still succeed over it.
    }
    tsc_config a = version('a', 21);
    EXPECT_EQ(tsc_config_write(path.c_str(), &a), 0);
    EXPECT_EQ(read_all(path), text_a);
}

// No room for the new file (a file size limit stands in for a full disk): the save reports
// the write failure, the old file stays whole and no partial file is left behind - also for a
// hard-linked file, which is written in place rather than replaced.
TEST_F(ConfigFaults, FullDiskKeepsTheOldFile) {
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "hard-linked" : "alone");
        std::vector<std::string> expected_names{"client.conf"};
        if (linked) {
            ASSERT_EQ(link(path.c_str(), (dir + "/other-name.conf").c_str()), 0);
            expected_names.push_back("other-name.conf");
        }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{512, 512};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(100);
            tsc_config b = version('b', 42);
            const int rc = tsc_config_write(path.c_str(), &b);
            _exit(rc == TSC_E_CONFIG_WRITE ? 0 : 100 + (-rc));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the save returned " << -(WEXITSTATUS(status) - 100);
        EXPECT_EQ(read_all(path), text_a);
        std::vector<std::string> names = names_in(dir);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expected_names);
    }
}

// A hard-linked file (written in place) on a disk that fills up halfway through the new content:
// the save fails like the plain truncating writer, but puts the old content back where the
// plain writer leaves a stump. Needs root, for small file systems of 1 KiB blocks (one for each
// writer) mounted in a mount namespace of the child, which takes the mounts with it on every
// path.
TEST_F(ConfigFaults, DiskFullWhileWritingInPlacePutsTheOldContentBack) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system";
    const std::string ours = dir + "/ours", plain = dir + "/plain";
    for (const std::string& disk : {ours, plain}) {
        ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
        std::ofstream(disk + ".img", std::ios::binary).close();
        ASSERT_EQ(truncate((disk + ".img").c_str(), 1 << 20), 0);
        if (std::system(("/usr/sbin/mkfs.ext2 -q -F -b 1024 -m 0 " + disk + ".img >/dev/null 2>&1")
                            .c_str()) != 0)
            GTEST_SKIP() << "mkfs.ext2 is not available";
    }
    const std::string old = "port: 1\n"; // one block; the new content needs two
    enum : int { no_mount = 90, setup_failed = 91 };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
            _exit(no_mount);
        // The disk mounted, holding the old file under two names, and full.
        for (const std::string& disk : {ours, plain}) {
            if (std::system(
                    ("mount -o loop " + disk + ".img " + disk + " >/dev/null 2>&1").c_str()))
                _exit(no_mount);
            std::ofstream(disk + "/client.conf", std::ios::binary) << old;
            if (link((disk + "/client.conf").c_str(), (disk + "/other-name.conf").c_str()) != 0)
                _exit(setup_failed);
            std::ofstream fill(disk + "/fill", std::ios::binary);
            const std::string block(1024, 'f');
            for (int i = 0; i < 2048 && fill.write(block.data(), block.size()).flush(); ++i) {
            }
        }
        tsc_config b = version('b', 42);
        const int rc = tsc_config_write((ours + "/client.conf").c_str(), &b);
        FILE* f = std::fopen((plain + "/client.conf").c_str(), "w");
        bool plain_ok = f && std::fwrite(text_b.data(), 1, text_b.size(), f) == text_b.size();
        plain_ok = f && std::fclose(f) == 0 && plain_ok;
        const int plain_rc = !f ? TSC_E_CONFIG_OPEN : plain_ok ? TSC_OK : TSC_E_CONFIG_WRITE;
        // Result bits: 1 our code wrong, 2 the codes differ, 4 our file not the old one.
        _exit((rc != TSC_E_CONFIG_WRITE ? 1 : 0) | (rc != plain_rc ? 2 : 0) |
              (read_all(ours + "/client.conf") != old || read_all(ours + "/other-name.conf") != old
                   ? 4
                   : 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == no_mount)
        GTEST_SKIP() << "no loop mount here";
    ASSERT_NE(WEXITSTATUS(status), setup_failed);
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "the save did not report the write failure";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "the plain writer returned another code";
    EXPECT_EQ(WEXITSTATUS(status) & 4, 0) << "the old content is not back";
}
