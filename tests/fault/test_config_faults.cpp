// The configuration writer under process faults: killed at any moment while it saves, and out
// of room for the new file. The file on disk is always one whole version, never a mixture or
// a stump, and a failed save says so.
#include "temp_dir.h"
#include "tesk/config.h"
#include "tesk/errors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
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
// the write failure, the old file stays whole and no partial file is left behind.
TEST_F(ConfigFaults, FullDiskKeepsTheOldFile) {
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
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"client.conf"});
}
