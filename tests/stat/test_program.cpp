// The real teskstat program: exit codes, standard output kept for the table and standard
// error for the messages, and the language chosen from the environment.
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

#include "sim_process.h"
#include "stat_test.h"

namespace {

using stat_test::ApplicationsData;
using stat_test::Outcome;
using stat_test::RunProgram;
using tesk_test::client_config_file;
using tesk_test::sim_process;

// Sets an environment variable for one scope.
class EnvScope {
public:
    EnvScope(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old, m_had = true;
        ::setenv(name, value, 1);
    }
    ~EnvScope() { m_had ? ::setenv(m_name, m_old.c_str(), 1) : ::unsetenv(m_name); }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

TEST(Program, ExitCodesAndStreams) {
    sim_process sim({}, ApplicationsData());
    const std::string dir = sim.temp_dir();
    {
        client_config_file config(sim);
        const Outcome ok = RunProgram(dir, {"--json", "apps"});
        EXPECT_EQ(ok.code, 0) << ok.err;
        EXPECT_TRUE(ok.err.empty()) << ok.err;
        EXPECT_EQ(ok.Items().size(), 4);

        const Outcome usage = RunProgram(dir, {"apps", "--bogus"});
        EXPECT_EQ(usage.code, 64);
        EXPECT_TRUE(usage.out.empty());
        EXPECT_NE(usage.err.find("unknown switch \"--bogus\""), std::string::npos) << usage.err;

        const Outcome help = RunProgram(dir, {"--help"});
        EXPECT_EQ(help.code, 0);
        EXPECT_EQ(help.out.rfind("Usage: teskstat", 0), 0u) << help.out;
    }
    {
        sim_process keypod({"--keypod", "503"}, ApplicationsData());
        client_config_file config(keypod);
        const Outcome refused = RunProgram(dir, {"users", "Drafting Studio"});
        EXPECT_EQ(refused.code, 1);
        EXPECT_TRUE(refused.out.empty());
        EXPECT_NE(refused.err.find("status 503"), std::string::npos) << refused.err;
    }
    const Outcome oneServer =
        RunProgram(dir, {"--server", "127.0.0.1", "--port", std::to_string(sim.port()), "apps"});
    EXPECT_EQ(oneServer.code, 0) << oneServer.err;
    const int port = sim.port();
    sim.stop();
    const Outcome gone =
        RunProgram(dir, {"--server", "127.0.0.1", "--port", std::to_string(port), "apps"});
    EXPECT_EQ(gone.code, 2);
    EXPECT_NE(gone.err.find("code=-17: connection refused"), std::string::npos) << gone.err;
}

// --version is the frame's answer, given before the command line is read.
TEST(Program, VersionInBothLanguages) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* language;
        const char* title;
    } rows[] = {{"english", "License Status Tool"}, {"ja", "ライセンス状況ツール"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.language);
        EnvScope program("TESKSTAT_LANGUAGE", row.language);
        const Outcome r = RunProgram(dir.path().toStdString(), {"--version", "apps"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        EXPECT_EQ(r.out.rfind("TESKSTAT\n" + std::string(row.title) + "\n", 0), 0u) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5) << r.out;
    }
}

TEST(Program, LanguageFromTheEnvironment) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EnvScope lang("LANG", "C");
    EnvScope all("LC_ALL", "C");
    const struct {
        const char* program;
        const char* global;
        bool japanese;
    } rows[] = {
        {"JA", "english", true},
        {"", "japan", true}, // empty counts as unset
        {"uS", "japanese", false},
        {"fr", "japanese", false}, // unknown word: the global one is not read, the default decides
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.program) + "/" + row.global);
        EnvScope program("TESKSTAT_LANGUAGE", row.program);
        EnvScope global("VX_GLOBAL_LANGUAGE", row.global);
        const Outcome r = RunProgram(dir.path().toStdString(), {"nonsense"});
        EXPECT_EQ(r.code, 64);
        EXPECT_EQ(r.err.find("不明なサブコマンド") != std::string::npos, row.japanese) << r.err;
    }
}

} // namespace
