// Helpers of the metrics tests: a reader of the text exposition format, promtool, a bounded
// HTTP GET on 127.0.0.1 and `teskstat serve` as a real process.
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "sim_process.h"
#include "stat_test.h"

namespace metrics_test {

struct Sample {
    std::string name;
    std::map<std::string, std::string> labels;
    double value = 0;
};

// Reads the samples of an exposition (comments skipped), undoing the label escapes.
inline std::vector<Sample> Parse(const std::string& text) {
    std::vector<Sample> samples;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        Sample s;
        std::size_t i = line.find_first_of("{ ");
        s.name = line.substr(0, i);
        if (i != std::string::npos && line[i] == '{') {
            ++i;
            while (i < line.size() && line[i] != '}') {
                const std::size_t eq = line.find('=', i);
                const std::string key = line.substr(i, eq - i);
                std::string value;
                std::size_t j = eq + 2; // past ="
                for (; j < line.size() && line[j] != '"'; ++j) {
                    if (line[j] == '\\' && j + 1 < line.size()) {
                        ++j;
                        value += line[j] == 'n' ? '\n' : line[j];
                    } else {
                        value += line[j];
                    }
                }
                s.labels[key] = value;
                i = j + 1;
                if (i < line.size() && line[i] == ',')
                    ++i;
            }
            ++i;
        }
        s.value = std::stod(line.substr(i + 1));
        samples.push_back(s);
    }
    return samples;
}

// The samples of name whose labels include every pair of want.
inline std::vector<Sample> Find(const std::vector<Sample>& samples, const std::string& name,
                                const std::map<std::string, std::string>& want = {}) {
    std::vector<Sample> found;
    for (const Sample& s : samples) {
        if (s.name != name)
            continue;
        bool match = true;
        for (const auto& [k, v] : want)
            match = match && s.labels.count(k) && s.labels.at(k) == v;
        if (match)
            found.push_back(s);
    }
    return found;
}

// The value of the one sample that fits; NaN (and a failure) when none or several do.
inline double Value(const std::vector<Sample>& samples, const std::string& name,
                    const std::map<std::string, std::string>& want = {}) {
    const std::vector<Sample> found = Find(samples, name, want);
    EXPECT_EQ(found.size(), 1u) << name;
    return found.size() == 1 ? found[0].value : std::nan("");
}

inline bool HavePromtool() {
    return std::system("command -v promtool >/dev/null 2>&1") == 0;
}

// promtool with the arguments (bounded by 60 s); its exit code and its output.
inline stat_test::Outcome Promtool(const std::string& dir, const std::vector<std::string>& args,
                                   const std::string& input = {}) {
    std::string command = "timeout 60 promtool";
    for (const std::string& a : args)
        command += " " + stat_test::Quote(a);
    if (!input.empty()) {
        tesk_test::write_file(dir, "promtool-in.txt", input);
        command += " <" + stat_test::Quote(dir + "/promtool-in.txt");
    }
    command += " >" + stat_test::Quote(dir + "/promtool.txt") + " 2>&1";
    stat_test::Outcome r;
    const int status = std::system(command.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = stat_test::ReadAll(dir + "/promtool.txt");
    return r;
}

// A TCP port of 127.0.0.1 that was free a moment ago.
inline int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

struct HttpAnswer {
    int status = 0; // 0: no answer within the time
    std::string body;
};

// GET path from 127.0.0.1:port with "Connection: close", within timeoutMs in all.
inline HttpAnswer HttpGet(int port, const std::string& path, int timeoutMs = 20000) {
    HttpAnswer answer;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return answer;
    }
    const std::string request = "GET " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    (void)::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string raw;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        pollfd p{s, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buffer[8192];
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        raw.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(s);
    const std::size_t head = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.", 0) != 0 || head == std::string::npos)
        return answer;
    answer.status = std::stoi(raw.substr(9, 3));
    answer.body = raw.substr(head + 4);
    // A chunked body: the chunks joined.
    if (raw.substr(0, head).find("chunked") != std::string::npos) {
        std::string joined;
        std::size_t i = 0;
        while (i < answer.body.size()) {
            const std::size_t eol = answer.body.find("\r\n", i);
            const std::size_t n = std::stoul(answer.body.substr(i, eol - i), nullptr, 16);
            if (n == 0)
                break;
            joined += answer.body.substr(eol + 2, n);
            i = eol + 2 + n + 2;
        }
        answer.body = joined;
    }
    return answer;
}

// `teskstat serve --listen 127.0.0.1:0` and the switches, as a real process: the port it
// reports, ended by SIGTERM when the object goes.
class ServeProcess {
public:
    explicit ServeProcess(const QStringList& switches) {
        m_process.setProgram(QString::fromStdString(stat_test::ProgramPath()));
        m_process.setArguments(QStringList{QStringLiteral("serve"), QStringLiteral("--listen"),
                                           QStringLiteral("127.0.0.1:0")} +
                               switches);
        m_process.start();
        static const QRegularExpression serving(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/"));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < end && m_port == 0 &&
               m_process.state() != QProcess::NotRunning) {
            m_process.setReadChannel(QProcess::StandardError);
            m_process.waitForReadyRead(200);
            m_err += QString::fromUtf8(m_process.readAllStandardError());
            const QRegularExpressionMatch m = serving.match(m_err);
            if (m.hasMatch())
                m_port = m.captured(1).toInt();
        }
    }
    ~ServeProcess() { Stop(); }

    int port() const { return m_port; }
    // Standard error so far.
    QString err() {
        if (m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(300);
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }
    // SIGTERM, then the exit code (-1 when it did not end within 10 s and was killed).
    int Stop() {
        if (m_process.state() == QProcess::NotRunning)
            return m_code;
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
            return m_code = -1;
        }
        err();
        return m_code = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    QProcess m_process;
    QString m_err;
    int m_port = 0;
    int m_code = -1;
};

} // namespace metrics_test
