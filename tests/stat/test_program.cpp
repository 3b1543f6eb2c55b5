// The real teskstat program: exit codes, standard output kept for the table and standard
// error for the messages, and the language chosen from the environment.
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

#include "sim_process.h"
#include "stat_test.h"

namespace {

using stat_test::ApplicationsData;
using stat_test::EnvScope;
using stat_test::Outcome;
using stat_test::RunProgram;
using stat_test::RunProgramAt;
using tesk_test::client_config_file;
using tesk_test::sim_process;

// The first simulator serves the opening and closing runs and the second, started with a status of
// 503, only the refused one. The closing runs have an order to keep: the one that needs a server
// comes before sim.stop(), the one that needs a refused connection after it.
TEST(Program, ExitCodesAndStreams) {
    sim_process sim({}, ApplicationsData());
    const std::string dir = sim.temp_dir();
    {
        // The runs of this block name neither a server nor a configuration, so they depend on this
        // object being alive. Its block ends before the next one points the program at the other
        // simulator.
        client_config_file config(sim);
        const Outcome ok = RunProgram(dir, {"--json", "apps"});
        EXPECT_EQ(ok.code, 0) << ok.err;
        EXPECT_TRUE(ok.err.empty()) << ok.err;
        EXPECT_EQ(ok.Items().size(), 4);

        // The subcommand is a known one, so the switch alone makes this bad usage: 64, with
        // nothing on standard output that a script could take for a table.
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
        // Here a server answers and says no, which is code 1. The last run of the test finds no
        // server at all, which is code 2.
        const Outcome refused = RunProgram(dir, {"users", "Drafting Studio"});
        EXPECT_EQ(refused.code, 1);
        EXPECT_TRUE(refused.out.empty());
        EXPECT_NE(refused.err.find("status 503"), std::string::npos) << refused.err;
    }
    // Both configuration objects are gone by now, so the server and port on the command line have
    // to be enough by themselves.
    const Outcome oneServer =
        RunProgram(dir, {"--server", "127.0.0.1", "--port", std::to_string(sim.port()), "apps"});
    EXPECT_EQ(oneServer.code, 0) << oneServer.err;
    // The port is noted before the stop, since the next run must try the very port that has just
    // been closed.
    const int port = sim.port();
    sim.stop();
    const Outcome gone =
        RunProgram(dir, {"--server", "127.0.0.1", "--port", std::to_string(port), "apps"});
    EXPECT_EQ(gone.code, 2);
    EXPECT_NE(gone.err.find("code=-17: connection refused"), std::string::npos) << gone.err;
}

// metrics and serve go to the exporter program in libexec/tesk/ beside the program's folder;
// where there is none, they fail with its path and the reason, in the program's language.
TEST(Program, MetricsWithoutTheExporterProgramSayWhy) {
    tesk_test::temp_dir dir("statexporter");
    // Only bin/ is created and the program copied into it. The exporter is looked for relative to
    // the program's own folder, so running the copy finds no libexec/ whatever the build tree
    // holds.
    std::filesystem::create_directory(dir.path() + "/bin");
    const std::string copy = dir.path() + "/bin/teskstat";
    std::filesystem::copy_file(stat_test::ProgramPath(), copy);
    const std::string missing = dir.path() + "/libexec/tesk/teskstat-exporter";
    struct Row {
        const char* language;
        const char* subcommand;
        std::string expected;
    } rows[] = {
        {"english", "metrics",
         "teskstat: ERROR: cannot start the metrics exporter " + missing +
             ": No such file or directory"},
        {"japanese", "serve",
         "teskstat: エラー: メトリクスのエクスポーター " + missing + " を起動できません: "},
    };
    // Nothing has to listen on port 1, as the message checked is about starting the exporter. The
    // Japanese text expected ends before the system's reason, while the English one includes it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.subcommand);
        EnvScope language("TESKSTAT_LANGUAGE", row.language);
        const Outcome r = RunProgramAt(copy, dir.path(),
                                       {"--server", "127.0.0.1", "--port", "1", row.subcommand});
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(row.expected), std::string::npos) << r.err;
    }
}

// A failed write to standard output is a failure: exit code 1 and the reason on standard error.
TEST(Program, WriteErrorsExitOne) {
    sim_process sim({}, ApplicationsData());
    client_config_file config(sim);
    const std::string dir = sim.temp_dir();
    // The first row spells out its type because the other rows are bare braced lists and take
    // theirs from it. The last word of a row serves as its trace label and also selects the
    // expected exit code below.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"apps"},
                                                 {"--json", "options", "0x00001A2B"},
                                                 {"--help"},
                                                 {"metrics"},
                                                 {"--json", "apps", "--timeout", "0"}}) {
        SCOPED_TRACE(args.back());
        // On Linux each write to /dev/full fails with "No space left on device", which gives the
        // message a fixed reason to look for.
        const Outcome r = RunProgram(dir, args, "/dev/full");
        // Only the row with a time-out of 0 ends in "0". It is bad usage already and keeps its 64,
        // although the failed write must be reported there too.
        EXPECT_EQ(r.code, args.back() == "0" ? 64 : 1) << r.err;
        EXPECT_NE(r.err.find("cannot write to standard output: No space left on device"),
                  std::string::npos)
            << r.err;
    }
}

// A time-out below the library's ten-second rounds is kept by the program's own deadline,
// also for a session that never gets its greeting.
TEST(Program, TimeoutBelowTenSecondsIsHonoured) {
    // The switches go to the simulator and the args to teskstat. The first row holds back one
    // answer for 15000 ms, far beyond the 2 s allowed; the second never greets, so the call named
    // in the message is the opening one.
    const struct {
        std::vector<std::string> switches;
        std::vector<std::string> args;
        const char* message;
    } rows[] = {
        {{"--slow", "15000", "--fault-on", "ENUMAPP"},
         {"--timeout", "2", "apps"},
         "tsc_enumapp did not finish within 2 s"},
        {{"--silent"}, {"--timeout", "2", "--json", "apps"}, "tsc_open did not finish within 2 s"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        sim_process sim(row.switches, ApplicationsData());
        client_config_file config(sim);
        const auto start = std::chrono::steady_clock::now();
        const Outcome r = RunProgram(sim.temp_dir(), row.args);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.code, 2) << r.err;
        // The lower bound leaves a tenth of a second for timing differences and shows that the
        // program did wait.
        EXPECT_GE(seconds, 1.9);
        // The upper bound allows for starting the process, yet stays well below ten seconds, so a
        // run ended by the library's own round would fail here.
        EXPECT_LT(seconds, 6.0);
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        // The third argument is "--json" in the second row only. In JSON form the error is an
        // object on standard output; in text form standard output stays empty. A new row must keep
        // the switch in this place.
        if (row.args[2] == "--json") {
            const QJsonObject error = r.Json().value("error").toObject();
            EXPECT_EQ(error.value("kind").toString(), QStringLiteral("timeout"));
            EXPECT_EQ(error.value("exit_code").toInteger(), 2);
        } else {
            EXPECT_TRUE(r.out.empty()) << r.out;
        }
    }
}

// The one exit-code table of stat/README.md is the program's: the codes of ExitCode, each
// also named by the help text.
TEST(Program, ExitCodesOfTheReadme) {
    const std::string readme = stat_test::ReadAll(TESK_SOURCE_DIR "/stat/README.md");
    const std::size_t table = readme.find("## Exit codes");
    ASSERT_NE(table, std::string::npos);
    std::set<int> codes;
    // The section runs up to the next second-level heading. If it is the last one, find gives npos
    // and the length becomes larger than the rest of the text, which substr cuts off at the end.
    std::istringstream in(readme.substr(table, readme.find("\n## ", table + 1) - table));
    // A row such as "| 64 | ..." has its digit at index 2, and stoi reads 64 and stops at the
    // blank. The heading row and the dashes have no digit there and are passed over.
    for (std::string line; std::getline(in, line);)
        if (line.size() > 2 && line[0] == '|' && std::isdigit(static_cast<unsigned char>(line[2])))
            codes.insert(std::stoi(line.substr(2)));
    // Sets are compared, so a code missing from the table fails just as one too many does.
    EXPECT_EQ(codes, (std::set<int>{tesk::stat::kExitOk, tesk::stat::kExitRefused,
                                    tesk::stat::kExitLibrary, tesk::stat::kExitUsage}));
    EXPECT_EQ(readme.find("## Exit codes", table + 1), std::string::npos) << "one table only";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Outcome help = RunProgram(dir.path().toStdString(), {"--help"});
    for (int code : codes)
        EXPECT_NE(help.out.find(std::to_string(code) + " "), std::string::npos) << code;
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
        // The subcommand after --version must have no effect: no server is given, and the run
        // still ends with 0 and an empty standard error.
        const Outcome r = RunProgram(dir.path().toStdString(), {"--version", "apps"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        EXPECT_EQ(r.out.rfind("TESKSTAT\n" + std::string(row.title) + "\n", 0), 0u) << r.out;
        // Five line ends: the program's name, the title in the chosen language and three more
        // lines.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5) << r.out;
    }
}

TEST(Program, LanguageFromTheEnvironment) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The locale is pinned to C so that the machine's own cannot decide the language; the two
    // variables set in the loop are then what differs between rows.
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
    // "JA" beats a global "english" and "uS" a global "japanese", so the program's own variable
    // goes first and the case of its letters does not matter.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.program) + "/" + row.global);
        EnvScope program("TESKSTAT_LANGUAGE", row.program);
        EnvScope global("VX_GLOBAL_LANGUAGE", row.global);
        // An unknown subcommand needs no server and still gives a translated message.
        const Outcome r = RunProgram(dir.path().toStdString(), {"nonsense"});
        EXPECT_EQ(r.code, 64);
        // Both sides are truth values, so a row that expects no Japanese fails when the Japanese
        // message appears.
        EXPECT_EQ(r.err.find("不明なサブコマンド") != std::string::npos, row.japanese) << r.err;
    }
}

} // namespace
