// The configuration utility killed while it saves: a child process runs the configuration
// dialog and saves two versions in turn; it is killed with SIGKILL at random moments after its
// first save. The file must read as one whole version every time.
#include "tesk/cnfg/serverconfigdialog.h"
#include "tesk/config.h"
#include "tesk/frame/messages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kFields[] = {"masterHostEdit", "slave1HostEdit", "slave2HostEdit",
                               "slave3HostEdit", "portEdit"};

// Host i (port at 4) of version v: long texts, so that a save is more than a few bytes.
std::string Value(int v, int i) {
    if (i == 4)
        return v ? "12251" : "12250";
    return std::string(1, static_cast<char>('a' + v)) + std::to_string(i) +
           std::string(200, v ? 'y' : 'x');
}

// The child: the dialog saving both versions in turn until killed (at most 10 s). Writes one
// byte to `ready` after the first save.
[[noreturn]] void SaveForever(const std::string& dir, const std::string& path, int ready) {
    ::setenv("TESK_LOCK_DIR", dir.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "teskcnfg";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    CRecordedMessages messages;
    tsc_config config;
    if (tsc_config_read(path.c_str(), &config) != 0)
        _exit(2);
    tesk::cnfg::CServerConfigDialog dialog(&config, QByteArray::fromStdString(path));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int n = 0; std::chrono::steady_clock::now() < until; ++n) {
        for (int i = 0; i < 5; ++i)
            dialog.findChild<QLineEdit*>(QLatin1String(kFields[i]))
                ->setText(QString::fromStdString(Value(n % 2, i)));
        if (dialog.Save() != 0)
            _exit(3);
        if (n == 0 && write(ready, "s", 1) != 1)
            _exit(4);
    }
    _exit(0);
}

} // namespace

TEST(ConfigToolFaults, KilledWhileSavingLeavesOneWholeFile) {
    // The child ends with _exit, so only this process removes the folder.
    const QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string dir = temp.path().toStdString(), path = dir + "/quarvelc.conf";
    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("server: first\nport: 1\n", f);
        std::fclose(f);
    }
    std::mt19937 random(1218);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipe_fds[0]);
            SaveForever(dir, path, pipe_fds[1]);
        }
        close(pipe_fds[1]);
        pollfd p{pipe_fds[0], POLLIN, 0};
        const bool saved = poll(&p, 1, 10000) == 1;
        close(pipe_fds[0]);
        if (saved)
            usleep(static_cast<useconds_t>(random() % 3000));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(saved) << "the child ended before its first save, status " << status;

        tsc_config c;
        ASSERT_EQ(tsc_config_read(path.c_str(), &c), 0);
        ASSERT_EQ(c.server_count, 4);
        const int v = c.port[4] == '1' ? 1 : 0;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.servers[i], Value(v, i));
        EXPECT_EQ(c.port, Value(v, 4));
    }
}
