// Shared helpers of the teskstat tests: one run of the command in this process or as the
// real program, with its exit code, standard output and standard error, and the tests' data.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include "qt_print.h"
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tesk/stat/exporter.h"
#include "tesk/stat/statapp.h"

namespace stat_test {

// The simulator's data of the tests that look at particular applications, options and users.
inline std::string ApplicationsData() {
    return TESK_SOURCE_DIR "/tests/stat/data/applications.json";
}

struct Outcome {
    int code = -1;
    std::string out;
    std::string err;

    // The output parsed as one JSON object (fails the test when it is not one).
    QJsonObject Json() const {
        QJsonParseError e{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(out), &e);
        EXPECT_EQ(e.error, QJsonParseError::NoError) << e.errorString().toStdString() << "\n"
                                                     << out;
        EXPECT_TRUE(doc.isObject()) << out;
        return doc.object();
    }
    QJsonArray Items() const { return Json().value(QStringLiteral("items")).toArray(); }
};

// One run in this process; the arguments are the bytes the command line would give. metrics
// and serve run in it too, as in the exporter program.
inline Outcome RunIn(const std::vector<std::string>& arguments) {
    tesk::stat::UseExporterInProcess();
    QByteArrayList list;
    for (const std::string& a : arguments)
        list << QByteArray::fromStdString(a);
    std::ostringstream out, err;
    Outcome r;
    tesk::stat::CStatApp app;
    r.code = app.RunStat(list, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::string Quote(const std::string& a) {
    std::string q = "'";
    for (char c : a)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string ProgramPath() {
    return std::string(TESK_BINARY_DIR) + "/bin/teskstat";
}

// The real program from the build's bin folder, bounded by 60 s; outputs go through
// files in dir (standard output to stdoutPath instead when given, for example /dev/full).
inline Outcome RunProgramAt(const std::string& program, const std::string& dir,
                            const std::vector<std::string>& arguments,
                            const std::string& stdoutPath = {}) {
    std::string command = "timeout 60 " + Quote(program);
    for (const std::string& a : arguments)
        command += " " + Quote(a);
    const std::string outPath = stdoutPath.empty() ? dir + "/out.txt" : stdoutPath;
    command += " >" + Quote(outPath) + " 2>" + Quote(dir + "/err.txt");
    Outcome r;
    const int status = std::system(command.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = stdoutPath.empty() ? ReadAll(outPath) : std::string();
    r.err = ReadAll(dir + "/err.txt");
    return r;
}
inline Outcome RunProgram(const std::string& dir, const std::vector<std::string>& arguments,
                          const std::string& stdoutPath = {}) {
    return RunProgramAt(ProgramPath(), dir, arguments, stdoutPath);
}

// Sets an environment variable for one scope.
class EnvScope {
public:
    EnvScope(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old, m_had = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvScope() { m_had ? ::setenv(m_name, m_old.c_str(), 1) : ::unsetenv(m_name); }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// The lines of an NDJSON output, each parsed as one object.
inline std::vector<QJsonObject> NdjsonLines(const std::string& out) {
    std::vector<QJsonObject> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        QJsonParseError e{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &e);
        EXPECT_EQ(e.error, QJsonParseError::NoError) << line;
        EXPECT_TRUE(doc.isObject()) << line;
        lines.push_back(doc.object());
    }
    return lines;
}

} // namespace stat_test
