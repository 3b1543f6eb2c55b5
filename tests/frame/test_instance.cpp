// The instance guard against another user of the machine: what that user can leave in the shared
// lock folder (a FIFO, links, files of its own, a held lock) never hangs the guard, never sends it
// outside its folder and never makes it lock a file it cannot trust.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "frame_test.h"
#include "other_user.h"
#include "temp_dir.h"
#include "tesk/frame/instance.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/toolapp.h"

namespace {

using namespace std::chrono_literals;
using tesk_test::other_user;
using tesk_test::temp_dir;

constexpr char kMutexName[] = "Global\\TESKMGRC-Serial-Mutex";
constexpr char kLockName[] = "TESKMGRC-Serial-Mutex";

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// True when a lock of our own on path can be taken now, i.e. nobody holds one.
bool Lockable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Runs call; should it block in open() on the FIFO at fifoPath, the FIFO's other end is opened
// after two seconds to release it, so that such a fault fails the test instead of hanging it.
// Returns how long call took.
std::chrono::milliseconds RunReleasingFifo(const std::string& fifoPath,
                                           const std::function<void()>& call) {
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        const auto until = std::chrono::steady_clock::now() + 2s;
        while (!done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        for (int round = 0; round < 500 && !done; ++round) {
            const int fd = ::open(fifoPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(20ms);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    call();
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    watchdog.join();
    return std::chrono::duration_cast<std::chrono::milliseconds>(took);
}

// A guard without "Global\" is one per log-on session: it lives in the user's runtime folder,
// which must be the user's own with mode 0700, and nowhere else.
TEST(SessionGuard, LivesInTheUsersOwnRuntimeFolderOnly) {
    FrameTestApp();
    temp_dir runtime("frame-runtime");
    const std::string saved = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    const struct {
        const char* name;
        const char* mutex;
        const char* runtimeDir; // null: unset
        mode_t mode;
        CInstanceGuard::Result result;
        int error;
    } rows[] = {
        {"local name", "Local\\FRAMETEST-Serial-Mutex", runtime.path().c_str(), 0700,
         CInstanceGuard::kAcquired, 0},
        {"bare name", "FRAMETEST-Serial-Mutex", runtime.path().c_str(), 0700,
         CInstanceGuard::kAcquired, 0},
        {"no runtime folder", "Local\\FRAMETEST-Serial-Mutex", nullptr, 0700,
         CInstanceGuard::kFailed, ENOENT},
        {"a relative runtime folder", "Local\\FRAMETEST-Serial-Mutex", "run", 0700,
         CInstanceGuard::kFailed, ENOENT},
        {"a runtime folder others can read", "Local\\FRAMETEST-Serial-Mutex",
         runtime.path().c_str(), 0755, CInstanceGuard::kFailed, EPERM},
        {"an unknown namespace", "Session\\1\\FRAMETEST-Serial-Mutex", runtime.path().c_str(), 0700,
         CInstanceGuard::kFailed, EINVAL},
        {"a path for a name", "Global\\../FRAMETEST", runtime.path().c_str(), 0700,
         CInstanceGuard::kFailed, EINVAL},
        {"a hidden name", "Global\\.FRAMETEST", runtime.path().c_str(), 0700,
         CInstanceGuard::kFailed, EINVAL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.runtimeDir)
            ::setenv("XDG_RUNTIME_DIR", row.runtimeDir, 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        ASSERT_EQ(::chmod(runtime.path().c_str(), row.mode), 0);
        CInstanceGuard guard;
        EXPECT_EQ(guard.Acquire(QString::fromLatin1(row.mutex)), row.result);
        EXPECT_EQ(guard.Error(), row.error);
        if (row.result == CInstanceGuard::kAcquired) {
            EXPECT_EQ(guard.Path().toStdString(), runtime.file("FRAMETEST-Serial-Mutex"));
            CInstanceGuard second;
            EXPECT_EQ(second.Acquire(QString::fromLatin1(row.mutex)),
                      CInstanceGuard::kHeldElsewhere);
        }
    }
    if (saved.empty())
        ::unsetenv("XDG_RUNTIME_DIR");
    else
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

// Root's copy of a program (this test runs as root) and a second, unprivileged user who can
// write the shared lock folder: a root-owned folder every user may write, sticky as /run/lock.
class GuardAgainstOtherUser : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_other = new other_user; }
    static void TearDownTestSuite() {
        delete s_other;
        s_other = nullptr;
    }
    void SetUp() override {
        FrameTestApp();
        if (!s_other->available())
            GTEST_SKIP() << s_other->reason();
        m_shared = std::make_unique<temp_dir>("frame-shared-locks");
        m_private = std::make_unique<temp_dir>("frame-root-only");
        ASSERT_EQ(::chmod(m_shared->path().c_str(), 01777), 0);
        ::setenv("TESK_LOCK_DIR", m_shared->path().c_str(), 1);
        m_lock = m_shared->file(kLockName);
        // A file of root's that only root may read or write.
        m_secret = m_private->file("secret");
        const int fd = ::open(m_secret.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "root only\n", 10), 10);
        ::close(fd);
    }
    void TearDown() override { ::unsetenv("TESK_LOCK_DIR"); }

    static other_user* s_other;
    std::unique_ptr<temp_dir> m_shared, m_private;
    std::string m_lock, m_secret;
};
other_user* GuardAgainstOtherUser::s_other = nullptr;

// A file the other user makes under the lock's name: mode, and whether it then holds a lock on it.
int MakeFile(const std::string& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return 1;
    ::fchmod(fd, mode);
    ::close(fd);
    return 0;
}
int MakeAndHold(const std::string& path, mode_t mode) {
    if (MakeFile(path, mode) != 0)
        return 1;
    const int fd = ::open(path.c_str(), O_RDONLY); // kept open by the holding process
    return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 2;
}

TEST_F(GuardAgainstOtherUser, WhatTheOtherUserLeavesInTheFolder) {
    const std::string dangling = m_private->file("created-through-a-link");
    const struct Row {
        const char* name;
        std::function<int()> attack; // run as the other user
        bool keepRunning;            // the attack's process stays (holds what it took)
        CInstanceGuard::Result result;
        int error; // Error() when kFailed
    } rows[] = {
        {"a FIFO", [&] { return ::mkfifo(m_lock.c_str(), 0666); }, false, CInstanceGuard::kFailed,
         EPERM},
        {"a dangling link into root's folder",
         [&] { return ::symlink(dangling.c_str(), m_lock.c_str()); }, false,
         CInstanceGuard::kFailed, ELOOP},
        {"a link to root's file", [&] { return ::symlink(m_secret.c_str(), m_lock.c_str()); },
         false, CInstanceGuard::kFailed, ELOOP},
        {"a file of its own with mode 0600", [&] { return MakeFile(m_lock, 0600); }, false,
         CInstanceGuard::kFailed, EPERM},
        {"a file of its own with mode 0600, locked", [&] { return MakeAndHold(m_lock, 0600); },
         true, CInstanceGuard::kFailed, EPERM},
        // A guard file as every copy makes it: the other user's copy runs, or has ended.
        {"its copy holds the guard", [&] { return MakeAndHold(m_lock, 0644); }, true,
         CInstanceGuard::kHeldElsewhere, 0},
        {"its copy has ended", [&] { return MakeFile(m_lock, 0644); }, false,
         CInstanceGuard::kAcquired, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ::unlink(m_lock.c_str());
        std::unique_ptr<other_user::holder> holder;
        if (row.keepRunning) {
            holder = s_other->hold(row.attack);
            ASSERT_EQ(holder->result(), 0);
        } else {
            ASSERT_EQ(s_other->run(row.attack), 0);
        }
        CInstanceGuard guard;
        CInstanceGuard::Result result{};
        const auto took = RunReleasingFifo(
            m_lock, [&] { result = guard.Acquire(QString::fromLatin1(kMutexName)); });
        EXPECT_LT(took, 1000ms) << "the guard blocked";
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(guard.Error(), row.error);
        EXPECT_EQ(guard.IsHeld(), row.result == CInstanceGuard::kAcquired);
        // Nothing outside the folder was made, opened for locking or changed.
        EXPECT_FALSE(Exists(dangling));
        EXPECT_TRUE(Lockable(m_secret));
        struct stat st;
        ASSERT_EQ(::stat(m_secret.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, 0u);
    }
}

// A folder the other user could rearrange under the guard is not used at all.
TEST_F(GuardAgainstOtherUser, FolderOthersCanRearrangeIsRefused) {
    const struct {
        const char* name;
        mode_t mode;
        bool othersOwn;
    } rows[] = {
        {"the other user's folder", 0755, true},
        {"writable by everyone, not sticky", 0777, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(::chown(m_shared->path().c_str(), row.othersOwn ? s_other->uid() : 0,
                          row.othersOwn ? s_other->gid() : 0),
                  0);
        ASSERT_EQ(::chmod(m_shared->path().c_str(), row.mode), 0);
        CInstanceGuard guard;
        EXPECT_EQ(guard.Acquire(QString::fromLatin1(kMutexName)), CInstanceGuard::kFailed);
        EXPECT_EQ(guard.Error(), EPERM);
        EXPECT_FALSE(Exists(m_lock));
    }
}

// The program's start shows the guard's error line instead of hanging or ending silently.
TEST_F(GuardAgainstOtherUser, StartShowsTheGuardsErrorForAFifo) {
    ASSERT_EQ(s_other->run([&] { return ::mkfifo(m_lock.c_str(), 0666); }), 0);
    CRecordedMessages messages;
    class CApp : public CToolApp {
    public:
        CApp()
            : CToolApp({"FRAMETEST", "fixture", "FRAMETEST_LANGUAGE", kMutexName,
                        ReportTable::kClientManager}) {}
    } app;
    bool started = true;
    RunReleasingFifo(m_lock, [&] { started = app.InitInstance({}); });
    EXPECT_FALSE(started);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().text,
              QStringLiteral("ERROR: cannot create serial-mutex object. code=%1\n").arg(EPERM));
    app.ExitInstance();
}

} // namespace
