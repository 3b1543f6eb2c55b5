// Names as bytes against the simulator serving them: for every name of the table and every
// output form, the name teskstat prints, given back as an argument, reaches the same user
// and option, and the request carries the server's own bytes; the output follows the
// locale's encoding; a configuration path that is no UTF-8 opens; the metrics count every
// user's leases.
#include <QJsonArray>
#include <QJsonObject>
#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iconv.h>
#include <optional>
#include <sys/stat.h>

#include "metrics_test.h"
#include "names_table.h"
#include "sim_process.h"
#include "stat_test.h"
#include "temp_dir.h"
#include "tesk/frame/encoding.h"

namespace {

using stat_test::EnvScope;
using stat_test::Outcome;
using stat_test::RunIn;
using stat_test::StatName;
using tesk_test::client_config_file;
using tesk_test::sim_process;

// The rows the simulator serves, with the number of the option named like each.
struct Served {
    const StatName* name;
    int index; // of its user among the users, and of its option among the options
};

std::vector<Served> ServedNames() {
    std::vector<Served> out;
    for (const StatName& row : stat_test::StatNames())
        if (row.served)
            out.push_back({&row, static_cast<int>(out.size())});
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Column k of a text table line: columns are parted by two blanks or more (no name of the
// table holds two blanks running); a right-aligned first column has leading blanks.
std::string TextColumn(const std::string& line, int k) {
    std::size_t pos = line.find_first_not_of(' ');
    for (int i = 0; i < k; ++i)
        pos = line.find_first_not_of(' ', line.find("  ", pos));
    return line.substr(pos, line.find("  ", pos) - pos);
}

// Field k of a CSV line (RFC 4180 quoting).
std::string CsvColumn(const std::string& line, int k) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            fields.back() += '"', ++i;
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields.at(static_cast<std::size_t>(k));
}

// What a script gives back from a JSON item: the exact bytes as \xHH escapes when the item
// carries them, else the text.
std::string JsonArgument(const QJsonObject& item, const QString& key) {
    const QString hex = item.value(key + QLatin1String("_hex")).toString();
    if (hex.isEmpty())
        return item.value(key).toString().toStdString();
    std::string out;
    for (qsizetype i = 0; i < hex.size(); i += 2)
        out += "\\x" + hex.mid(i, 2).toStdString();
    return out;
}

// The bytes a JSON item names.
std::string JsonBytes(const QJsonObject& item, const QString& key) {
    const QString hex = item.value(key + QLatin1String("_hex")).toString();
    return hex.isEmpty() ? item.value(key).toString().toStdString()
                         : QByteArray::fromHex(hex.toLatin1()).toStdString();
}

const char* const kForms[] = {"text", "--csv", "--json", "--ndjson"};

// The name in row `index` of a listing in `form`; `column`: its column in the text table.
std::string Printed(const Outcome& r, const char* form, int index, int column,
                    const char* key = "name") {
    const std::string f = form;
    if (f == "text")
        return TextColumn(Lines(r.out).at(static_cast<std::size_t>(index + 1)), column);
    if (f == "--csv")
        return CsvColumn(Lines(r.out).at(static_cast<std::size_t>(index + 1)), column);
    const QJsonObject item =
        f == "--json" ? r.Items()[index].toObject()
                      : stat_test::NdjsonLines(r.out).at(static_cast<std::size_t>(index));
    return JsonArgument(item, QLatin1String(key));
}

class NamesSim : public ::testing::Test {
protected:
    void TearDown() override {
        ::unsetenv(kServerEncodingVariable);
        SetServerEncoding(CTextEncoding());
    }
    Outcome Stat(std::vector<std::string> args) {
        args.insert(args.begin(), {"--config", config.path()});
        if (args[2] == "text")
            args.erase(args.begin() + 2);
        return RunIn(args);
    }
    std::vector<tesk_test::sim_request> Last(const std::string& word) const {
        std::vector<tesk_test::sim_request> out;
        for (const auto& r : sim.requests())
            if (r.lines.front() == word)
                out.push_back(r);
        return out;
    }

    tesk_test::temp_dir dir{"statnames"};
    sim_process sim{{},
                    tesk_test::write_file(dir.path(), "names.json", stat_test::StatNamesData())};
    client_config_file config{sim};
};

// `used APP USER` with the user as teskstat printed it; `holders APP OPTION` with the option
// as it printed that: each in every output form and every server encoding of the table.
TEST_F(NamesSim, PrintedNamesReachTheSameUserAndOption) {
    for (const Served& s : ServedNames()) {
        const StatName& row = *s.name;
        ::setenv(kServerEncodingVariable, row.encoding, 1);
        for (const char* form : kForms) {
            SCOPED_TRACE(std::string(row.label) + " " + form);
            const Outcome users = Stat({form, "users", "0x00001A2B"});
            ASSERT_EQ(users.code, 0) << users.err;
            const std::string user = Printed(users, form, s.index, 0);
            const Outcome used = Stat({"--json", "used", "0x00001A2B", user});
            ASSERT_EQ(used.code, 0) << used.err;
            ASSERT_EQ(used.Items().size(), 1) << used.out;
            const QJsonObject option = used.Items()[0].toObject();
            EXPECT_EQ(option.value("number").toInt(), 10001 + s.index);
            EXPECT_EQ(JsonBytes(option, QStringLiteral("name")), row.bytes);
            EXPECT_EQ(JsonBytes(used.Json(), QStringLiteral("user")), row.bytes);
            EXPECT_EQ(Last("ENUMUSEDOPTS").back().lines,
                      (std::vector<std::string>{"ENUMUSEDOPTS", "apl-code: 0x00001A2B",
                                                "user-name: " + row.bytes}));

            const Outcome options = Stat({form, "options", "0x00001A2B"});
            ASSERT_EQ(options.code, 0) << options.err;
            const Outcome holders =
                Stat({"--json", "holders", "0x00001A2B", Printed(options, form, s.index, 2)});
            ASSERT_EQ(holders.code, 0) << holders.err;
            EXPECT_EQ(holders.Json().value("option").toInt(), 10001 + s.index);
            ASSERT_EQ(holders.Items().size(), 1) << holders.out;
            EXPECT_EQ(JsonBytes(holders.Items()[0].toObject(), QStringLiteral("name")), row.bytes);
        }
        // The text table prints the escape form of the table.
        const Outcome users = Stat({"text", "users", "0x00001A2B"});
        EXPECT_EQ(Printed(users, "text", s.index, 0), row.shown) << row.label;
    }
}

// A user the application does not know is named in the message as the request named it.
TEST_F(NamesSim, UnknownUserIsNamedByItsBytes) {
    const Outcome r = Stat({"used", "0x00001A2B", "no\\xFFbody"});
    EXPECT_EQ(r.code, tesk::stat::kExitRefused);
    EXPECT_NE(r.err.find("unknown user \"no\\xFFbody\""), std::string::npos) << r.err;
    EXPECT_EQ(Last("ENUMUSEDOPTS").back().lines.back(), "user-name: no\xFF"
                                                        "body");
    // A name the server's encoding cannot hold is bad usage, before any request about it.
    ::setenv(kServerEncodingVariable, "Latin-1", 1);
    const std::size_t sent = Last("ENUMUSEDOPTS").size();
    const Outcome bad = Stat({"used", "0x00001A2B", "\u7530\u4E2D"});
    EXPECT_EQ(bad.code, tesk::stat::kExitUsage);
    EXPECT_NE(bad.err.find("cannot be written in the server's text encoding ISO-8859-1"),
              std::string::npos)
        << bad.err;
    EXPECT_EQ(Last("ENUMUSEDOPTS").size(), sent);
}

TEST_F(NamesSim, MetricsCountEveryUsersLeases) {
    for (const Served& s : ServedNames()) {
        SCOPED_TRACE(s.name->label);
        ::setenv(kServerEncodingVariable, s.name->encoding, 1);
        const Outcome r = RunIn({"--config", config.path(), "metrics"});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string user = ServerText(QByteArray::fromStdString(s.name->bytes)).toStdString();
        EXPECT_EQ(metrics_test::Value(metrics_test::Parse(r.out), "tesk_user_leases",
                                      {{"user", user}, {"type", "permanent"}, {"in_use", "false"}}),
                  1);
    }
}

// The locales of the tests' build (tests/stat/CMakeLists.txt makes them with localedef).
std::string Locales() {
    return TESK_STAT_LOCALES;
}

bool HaveLocale(const std::string& name) {
    struct stat st {};
    return ::stat((Locales() + "/" + name + "/LC_CTYPE").c_str(), &st) == 0;
}

// bytes converted from one codeset to another; nullopt when they are not text in `from`
// or cannot be written in `to`.
std::optional<std::string> Iconv(const std::string& bytes, const char* to, const char* from) {
    const iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string in = bytes;
    char* src = in.data();
    std::size_t left = in.size();
    std::string out(in.size() * 4 + 4, '\0');
    char* dst = out.data();
    std::size_t room = out.size();
    const bool ok = ::iconv(cd, &src, &left, &dst, &room) != std::size_t(-1);
    ::iconv_close(cd);
    out.resize(out.size() - room);
    return ok ? std::optional<std::string>(out) : std::nullopt;
}

// Whether bytes are text in the codeset.
bool IsIn(const std::string& bytes, const char* codeset) {
    return Iconv(bytes, "UTF-8", codeset).has_value();
}

std::string Convert(const std::string& utf8, const char* codeset) {
    return Iconv(utf8, codeset, "UTF-8").value_or("(no such text in " + std::string(codeset) + ")");
}

// The real program in an EUC-JP and a Latin-1 locale: the table, the CSV and the messages
// are written in the locale's encoding (characters it cannot hold as \u escapes in names),
// and what they print is read back as the same name.
TEST_F(NamesSim, OutputFollowsTheLocaleAndReadsBack) {
    const struct {
        const char* locale;
        const char* codeset;
        const char* label;     // a row of the table
        const char* lineBytes; // how its name is printed in this locale
        const char* language;  // of the heading and the message checked
        const char* heading;   // the first heading of the users table (UTF-8)
        const char* message;   // what the message says before the name (UTF-8)
        const char* unknown;   // a user's name that is not there (UTF-8)
    } locales[] = {{"ja_JP.eucJP", "EUC-JP", "EUC-JP", "\xCE\xEB\xCC\xDA", "ja",
                    "\u30E6\u30FC\u30B6\u30FC", "\u4E0D\u660E\u306A\u30E6\u30FC\u30B6\u30FC \"",
                    "\u4F50\u85E4"},
                   {"en_US.ISO-8859-1", "ISO-8859-1", "CP932", "\\u8868\\u91CE", "english", "User",
                    "unknown user \"", "Zo\u00EB"}};
    for (const auto& l : locales) {
        SCOPED_TRACE(l.locale);
        if (!HaveLocale(l.locale))
            GTEST_SKIP() << "no locale " << l.locale << " in " << Locales();
        EnvScope path("LOCPATH", Locales());
        EnvScope all("LC_ALL", l.locale);
        for (const Served& s : ServedNames()) {
            SCOPED_TRACE(s.name->label);
            EnvScope encoding(kServerEncodingVariable, s.name->encoding);
            const Outcome users = stat_test::RunProgram(
                dir.path(), {"--config", config.path(), "--csv", "users", "0x00001A2B"});
            ASSERT_EQ(users.code, 0) << users.err;
            EXPECT_TRUE(IsIn(users.out, l.codeset)) << users.out;
            const std::string user = CsvColumn(Lines(users.out).at(s.index + 1u), 0);
            if (std::string(s.name->label) == l.label) {
                EXPECT_EQ(user, l.lineBytes);
            }
            const Outcome used = stat_test::RunProgram(
                dir.path(), {"--config", config.path(), "--json", "used", "0x00001A2B", user});
            ASSERT_EQ(used.code, 0) << used.err;
            EXPECT_EQ(JsonBytes(used.Json(), QStringLiteral("user")), s.name->bytes);
            EXPECT_EQ(Last("ENUMUSEDOPTS").back().lines.back(), "user-name: " + s.name->bytes);
        }
        // The program's own texts and the messages too.
        EnvScope language("TESKSTAT_LANGUAGE", l.language);
        EnvScope encoding(kServerEncodingVariable, l.codeset);
        const Outcome text =
            stat_test::RunProgram(dir.path(), {"--config", config.path(), "users", "0x00001A2B"});
        ASSERT_EQ(text.code, 0) << text.err;
        EXPECT_EQ(text.out.rfind(Convert(l.heading, l.codeset), 0), 0u) << text.out;
        const std::string unknown = Convert(l.unknown, l.codeset);
        const Outcome r = stat_test::RunProgram(
            dir.path(), {"--config", config.path(), "used", "0x00001A2B", unknown});
        EXPECT_EQ(r.code, tesk::stat::kExitRefused);
        EXPECT_NE(r.err.find(Convert(l.message, l.codeset) + unknown + "\""), std::string::npos)
            << r.err;
        EXPECT_EQ(Last("ENUMUSEDOPTS").back().lines.back(), "user-name: " + unknown);
    }
}

// A configuration file whose path is no UTF-8 opens, given with --config or found through
// the machine-wide setting; a missing one is named with the path's bytes escaped.
TEST(ConfigPath, BytesThatAreNoUtf8) {
    sim_process sim({}, stat_test::ApplicationsData());
    tesk_test::temp_dir dir("statpath");
    const std::string folder = dir.path() + "/conf\xE9\xFF";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string path = tesk_test::write_file(
        folder, "quarvel\x95\x5C.conf", "server: 127.0.0.1\nport: " + sim.port_text() + "\n");
    const Outcome direct = RunIn({"--config", path, "--csv", "users", "0x00001A2B"});
    EXPECT_EQ(direct.code, 0) << direct.err;
    EXPECT_EQ(stat_test::RunProgram(dir.path(), {"--config", path, "apps"}).code, 0);

    const std::string setting =
        tesk_test::write_file(dir.path(), "machine", "client-config=" + path + "\n");
    {
        EnvScope machine("TESK_MACHINE_CONFIG", setting);
        const Outcome located = RunIn({"--json", "apps"});
        EXPECT_EQ(located.code, 0) << located.err;
        EXPECT_EQ(located.Items().size(), 4);
        EXPECT_EQ(stat_test::RunProgram(dir.path(), {"metrics"}).code, 0);
    }
    const Outcome missing = RunIn({"--config", folder + "/gone\xFE", "apps"});
    EXPECT_EQ(missing.code, tesk::stat::kExitLibrary);
    EXPECT_NE(missing.err.find("/conf\\xE9\\xFF/gone\\xFE]"), std::string::npos) << missing.err;
}

} // namespace
