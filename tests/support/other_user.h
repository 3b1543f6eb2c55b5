// Test support (header only): a second, unprivileged account for tests of what another user of
// the machine can do. Made with useradd when the test runs as root, removed again with userdel;
// without root the account is unavailable and the test skips.
//
//   tesk_test::other_user other;
//   if (!other.available())
//       GTEST_SKIP() << other.reason();
//   EXPECT_EQ(other.run([&] { return ::mkfifo(path, 0644) == 0 ? 0 : 1; }), 0);
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <grp.h>
#include <memory>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tesk_test {

namespace other_user_detail {

// Runs argv[0] (an absolute path) with argv and no shell; its exit status, or -1.
inline int run_tool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Closes every descriptor of a forked child above standard error except keep (a child must
// not keep the test's files, and with them its locks, open).
inline void close_inherited(int keep1, int keep2) {
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (limit > 0 && limit < 65536 ? limit : 65536); ++fd)
        if (fd != keep1 && fd != keep2)
            ::close(fd);
}

// Waits for pid at most timeout, then kills it; the exit status (0..255), or -1 when it was
// killed or ended by a signal.
inline int reap(pid_t pid, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0)
            return -1;
        if (std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

} // namespace other_user_detail

class other_user {
public:
    // Creates the account "tesk-t<pid>-<n>": no home folder, no login shell, a group of its own.
    // Retries a few times while another test holds the account files' lock.
    other_user() {
        if (::geteuid() != 0) {
            m_reason = "needs root to create a second user";
            return;
        }
        if (::access(kUserAdd, X_OK) != 0 || ::access(kUserDel, X_OK) != 0) {
            m_reason = "useradd or userdel is missing";
            return;
        }
        static int serial = 0;
        for (int attempt = 0; attempt < 20 && m_name.empty(); ++attempt) {
            const std::string name =
                "tesk-t" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
            const int rc =
                other_user_detail::run_tool({kUserAdd, "--no-create-home", "--user-group",
                                             "--shell", "/usr/sbin/nologin", name});
            if (rc == 0)
                m_name = name;
            else if (rc != kNameInUse)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (m_name.empty()) {
            m_reason = "useradd failed";
            return;
        }
        if (const passwd* pw = ::getpwnam(m_name.c_str())) {
            m_uid = pw->pw_uid;
            m_gid = pw->pw_gid;
        } else {
            m_reason = "the new user is not in the user database";
        }
    }
    ~other_user() {
        if (m_name.empty())
            return;
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (other_user_detail::run_tool({kUserDel, m_name}) == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    other_user(const other_user&) = delete;
    other_user& operator=(const other_user&) = delete;

    // True when the account exists and its uid and gid are known.
    bool available() const { return !m_name.empty() && m_reason.empty(); }
    // Why the account is not available (for GTEST_SKIP); empty when it is.
    const std::string& reason() const { return m_reason; }
    const std::string& name() const { return m_name; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

    // Runs action in a child process as this user (supplementary groups, group, then user
    // dropped; no descriptor of the test kept) and returns its result (0..255), or -1 when the
    // child could not become the user, was killed after timeout or ended by a signal. The child
    // ends with _exit: keep action to plain system calls.
    int run(const std::function<int()>& action,
            std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        if (!available())
            return -1;
        const pid_t pid = ::fork();
        if (pid < 0)
            return -1;
        if (pid == 0) {
            other_user_detail::close_inherited(-1, -1);
            ::_exit(become() ? action() & 0xFF : 255);
        }
        return other_user_detail::reap(pid, timeout);
    }

    // A process of this user that ran start and stays until the object goes (or until limit),
    // so that what start took (a lock, an open file) stays taken meanwhile.
    class holder {
    public:
        holder(const holder&) = delete;
        holder& operator=(const holder&) = delete;
        ~holder() {
            if (m_release >= 0)
                ::close(m_release); // the child reads end of file and ends
            if (m_pid > 0)
                other_user_detail::reap(m_pid, std::chrono::seconds(5));
        }
        // start's result (0 success), or -1 when the child did not report in time.
        int result() const { return m_result; }

    private:
        friend class other_user;
        holder() = default;
        pid_t m_pid = -1;
        int m_release = -1;
        int m_result = -1;
    };

    // Starts the holding process and waits (at most 10 s) until start has run in it.
    std::unique_ptr<holder> hold(const std::function<int()>& start,
                                 std::chrono::seconds limit = std::chrono::seconds(60)) const {
        std::unique_ptr<holder> h(new holder);
        int report[2], release[2];
        if (!available() || ::pipe(report) != 0)
            return h;
        if (::pipe(release) != 0) {
            ::close(report[0]);
            ::close(report[1]);
            return h;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            other_user_detail::close_inherited(report[1], release[0]);
            ::alarm(static_cast<unsigned>(limit.count())); // never outlives the test for long
            const char result = static_cast<char>(become() ? start() & 0x7F : 127);
            if (::write(report[1], &result, 1) != 1)
                ::_exit(1);
            char byte;
            while (::read(release[0], &byte, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(release[0]);
        if (pid < 0) {
            ::close(report[0]);
            ::close(release[1]);
            return h;
        }
        h->m_pid = pid;
        h->m_release = release[1];
        pollfd p{report[0], POLLIN, 0};
        char result = 0;
        if (::poll(&p, 1, 10000) == 1 && ::read(report[0], &result, 1) == 1)
            h->m_result = result == 127 ? -1 : result;
        ::close(report[0]);
        return h;
    }

private:
    static constexpr const char* kUserAdd = "/usr/sbin/useradd";
    static constexpr const char* kUserDel = "/usr/sbin/userdel";
    static constexpr int kNameInUse = 9; // useradd's exit status for a taken name

    // In a forked child: becomes this user for good.
    bool become() const {
        return ::setgroups(0, nullptr) == 0 && ::setgid(m_gid) == 0 && ::setuid(m_uid) == 0 &&
               ::geteuid() == m_uid && ::getegid() == m_gid;
    }

    std::string m_name;
    std::string m_reason;
    uid_t m_uid = static_cast<uid_t>(-1);
    gid_t m_gid = static_cast<gid_t>(-1);
};

} // namespace tesk_test
