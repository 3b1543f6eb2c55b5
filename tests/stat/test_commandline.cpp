// teskstat's command line: switches and subcommands, usage errors with exit code 64,
// the help texts, and the program's texts in both languages.
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <cstdlib>
#include <gtest/gtest.h>

#include "stat_test.h"
#include "tesk/frame/texts.h"
#include "tesk/stat/statapp.h"

namespace {

using stat_test::RunIn;
using tesk::stat::Format;
using tesk::stat::StatOptions;

// Checks teskstat's command line at two levels: ParseArguments on its own, for the fields it
// fills, and whole runs through RunIn, for exit code, standard output and standard error. The
// fixture chooses the program language before each test, since a direct ParseArguments call does
// not pass through RunStat. The runs share this process, so an environment variable set for one of
// them stays for the next. The last test runs no command; it reads the table of texts from the
// source tree.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override { tesk::stat::CStatApp().ChooseProgramLanguage(); }
};

TEST_F(CommandLine, AcceptedForms) {
    // The same o and error serve each parse below. A value left over from an earlier call would
    // show up in the later checks, so ParseArguments has to start from the defaults each time.
    StatOptions o;
    QString error;
    ASSERT_TRUE(tesk::stat::ParseArguments(
        {"--json", "options", "Drafting Studio", "--timeout=5", "--config", "/x.conf"}, &o, &error))
        << error.toStdString();
    EXPECT_EQ(o.format, Format::kJson);
    EXPECT_EQ(o.command, QStringLiteral("options"));
    // The subcommand goes to command and is not repeated in arguments; switches may stand before
    // or after both.
    EXPECT_EQ(o.arguments, QByteArrayList{"Drafting Studio"});
    EXPECT_EQ(o.timeout, 5);
    EXPECT_EQ(o.configFile, QByteArray("/x.conf"));
    EXPECT_FALSE(o.haveServer);

    // After "--" a leading dash no longer makes a switch, so "-dash-name" arrives as the second
    // argument.
    ASSERT_TRUE(tesk::stat::ParseArguments(
        {"release", "--server", "srv", "--port", "0x2FDA", "--csv", "--", "app", "-dash-name"}, &o,
        &error));
    EXPECT_EQ(o.format, Format::kCsv);
    EXPECT_TRUE(o.haveServer);
    EXPECT_EQ(o.server, QByteArray("srv"));
    // The port stays as typed: 0x2FDA is 12250, but the parser hands on the text.
    EXPECT_EQ(o.port, QByteArray("0x2FDA"));
    // No --timeout in this call, so the default must replace the 5 of the first one.
    EXPECT_EQ(o.timeout, kSessionTimeoutSeconds);
    EXPECT_EQ(o.arguments, (QByteArrayList{"app", "-dash-name"}));

    // The scrapes: their own default bound, the listening address of serve, and NDJSON.
    ASSERT_TRUE(tesk::stat::ParseArguments({"serve", "--listen=0.0.0.0:9100"}, &o, &error))
        << error.toStdString();
    EXPECT_EQ(o.timeout, tesk::stat::kScrapeTimeoutSeconds);
    EXPECT_EQ(o.listen, QStringLiteral("0.0.0.0:9100"));
    ASSERT_TRUE(tesk::stat::ParseArguments({"metrics", "--timeout", "3"}, &o, &error));
    EXPECT_EQ(o.timeout, 3);
    // listen holds its default for a subcommand that does not listen, and the address given to
    // serve above is gone.
    EXPECT_EQ(o.listen, QLatin1String(tesk::stat::kDefaultListen));
    ASSERT_TRUE(tesk::stat::ParseArguments({"apps", "--ndjson"}, &o, &error));
    EXPECT_EQ(o.format, Format::kNdjson);

    // Help: for the program, and for a subcommand in either form, without its arguments.
    for (const QByteArrayList& args :
         {QByteArrayList{"--help"}, QByteArrayList{"help"}, QByteArrayList{"users", "--help"},
          QByteArrayList{"help", "users"}, QByteArrayList{"-h", "release"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        // release with a single argument is a usage error in the table of the next test, yet here
        // it parses with none: asking for help lifts the argument count.
        ASSERT_TRUE(tesk::stat::ParseArguments(args, &o, &error)) << error.toStdString();
        EXPECT_TRUE(o.help);
    }
}

TEST_F(CommandLine, BadUsageExits64WithTheReason) {
    const struct {
        std::vector<std::string> args;
        const char* reason; // part of the message
    } rows[] = {
        {{}, "no subcommand"},
        {{"status"}, "unknown subcommand \"status\""},
        {{"apps", "extra"}, "wrong number of arguments for apps"},
        {{"options"}, "wrong number of arguments for options"},
        {{"holders", "app"}, "wrong number of arguments for holders"},
        {{"release", "app"}, "wrong number of arguments for release"},
        {{"apps", "--verbose"}, "unknown switch \"--verbose\""},
        {{"apps", "--json=1"}, "unknown switch \"--json=1\""},
        {{"apps", "--timeout"}, "--timeout needs a value"},
        {{"apps", "--timeout", "0"}, "not \"0\""},
        {{"apps", "--timeout", "-5"}, "not \"-5\""},
        {{"apps", "--timeout", "86401"}, "not \"86401\""},
        {{"apps", "--timeout", "ten"}, "not \"ten\""},
        {{"apps", "--port", "0"}, "\"0\" names no service port"},
        {{"apps", "--port", "no-such-service-name"}, "names no service port"},
        {{"apps", "--server="}, "host name must not be empty"},
        {{"apps", "--json", "--csv"}, "exclude each other"},
        {{"apps", "--ndjson", "--json"}, "exclude each other"},
        {{"apps", "--listen", "127.0.0.1:9852"}, "--listen belongs to serve"},
        {{"serve", "--listen", "localhost"}, "must be ADDR:PORT, not \"localhost\""},
        {{"serve", "--listen", "127.0.0.1:65536"}, "not \"127.0.0.1:65536\""},
        {{"-x", "apps"}, "unknown switch \"-x\""},
    };
    // No simulator is started for these rows; each has to fail on the command line itself. A serve
    // row that got through would run in this process, where RunIn sets no time limit.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        const stat_test::Outcome r = RunIn(row.args);
        EXPECT_EQ(r.code, tesk::stat::kExitUsage);
        // Standard output stays empty even for the rows that combine --json with --csv or
        // --ndjson: with two forms asked for, neither is used for the error.
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find(row.reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("teskstat --help"), std::string::npos) << r.err;
    }
}

// With --json or --ndjson a usage error is a JSON object on standard output too.
TEST_F(CommandLine, UsageErrorsAsJson) {
    const stat_test::Outcome json = RunIn({"--json", "apps", "--timeout", "0"});
    EXPECT_EQ(json.code, tesk::stat::kExitUsage);
    EXPECT_NE(json.err.find("not \"0\""), std::string::npos) << json.err;
    const QJsonObject doc = json.Json();
    EXPECT_EQ(doc.value("command").toString(), QStringLiteral("apps"));
    EXPECT_FALSE(doc.contains("items"));
    const QJsonObject error = doc.value("error").toObject();
    EXPECT_EQ(error.value("kind").toString(), QStringLiteral("usage"));
    EXPECT_EQ(error.value("exit_code").toInteger(), 64);
    // Standard error holds the message and a line feed, nothing more, so both outputs give the
    // same text.
    EXPECT_EQ(error.value("message").toString().toStdString() + "\n", json.err);

    const stat_test::Outcome nd = RunIn({"users", "--ndjson"});
    EXPECT_EQ(nd.code, tesk::stat::kExitUsage);
    const auto lines = stat_test::NdjsonLines(nd.out);
    ASSERT_EQ(lines.size(), 1u) << nd.out;
    EXPECT_EQ(lines[0].value("error").toObject().value("kind").toString(), QStringLiteral("usage"));
}

TEST_F(CommandLine, HelpOfProgramAndEverySubcommand) {
    const stat_test::Outcome program = RunIn({"--help"});
    EXPECT_EQ(program.code, 0);
    EXPECT_TRUE(program.err.empty());
    for (const char* sub : {"apps", "options", "users", "holders", "used", "servers", "release",
                            "metrics", "serve"}) {
        SCOPED_TRACE(sub);
        // The spaces on both sides keep similar names apart: "  used " is not found in "  users ".
        EXPECT_NE(program.out.find(std::string("  ") + sub + " "), std::string::npos);
        const stat_test::Outcome r = RunIn({sub, "--help"});
        EXPECT_EQ(r.code, 0);
        // rfind from position 0 matches only at the start, so the usage line must come first.
        EXPECT_EQ(r.out.rfind(std::string("Usage: teskstat [switches] ") + sub, 0), 0u) << r.out;
        EXPECT_EQ(RunIn({"help", sub}).out, r.out);
    }
    // The Japanese help is another text.
    ::setenv("TESKSTAT_LANGUAGE", "ja", 1);
    // The variable is put to english again right after this run, before the check, so only this
    // one output is Japanese.
    const stat_test::Outcome ja = RunIn({"--help"});
    ::setenv("TESKSTAT_LANGUAGE", "english", 1);
    EXPECT_EQ(ja.out.rfind("使い方: teskstat", 0), 0u) << ja.out;
}

// Every text has both languages with the same placeholders, so no Japanese message
// drops or invents a value.
TEST_F(CommandLine, TextsHaveBothLanguagesWithTheSamePlaceholders) {
    QFile file(QStringLiteral(TESK_SOURCE_DIR "/res/teskstat/strings.tsv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QMap<unsigned, TextEntry> texts;
    QString error;
    ASSERT_TRUE(ParseTextTable(file.readAll(), &texts, &error)) << error.toStdString();
    static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
    // A set ignores order and repetition, since word order differs between the languages: "%2 of
    // %1" and "%1: %2, %1" both give {%1, %2}.
    auto placeholders = [](const QString& s) {
        QSet<QString> found;
        for (const auto& m : placeholder.globalMatch(s))
            found.insert(m.captured());
        return found;
    };
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        SCOPED_TRACE(it.key());
        EXPECT_FALSE(it->english.isEmpty());
        EXPECT_FALSE(it->japanese.isEmpty());
        EXPECT_EQ(placeholders(it->english), placeholders(it->japanese));
    }
}

} // namespace
