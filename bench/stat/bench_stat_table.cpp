// teskstat's text table: the cost of one row, rendered from a table of typed cells as the
// subcommands build it (users: a name and two words; options: seven cells, four numbers),
// and for users also built from the names' bytes as the server sends them (users_bytes:
// the escape form and the JSON text of each name, then the render).
// BM_TextTable gives times; BM_TextTableInstructions runs this program under valgrind's
// callgrind twice (100 and 1100 rows) and reports the instructions of one row: the
// difference of the two counts over the 1000 rows between them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <valgrind/callgrind.h>
#include <vector>

#include "bench_stat.h"
#include "tesk/stat/names.h"
#include "tesk/stat/table.h"

namespace {

using tesk::stat::Cell;
using tesk::stat::Column;
using tesk::stat::Table;

enum Shape { kUsers, kOptions, kUsersFromBytes };

// The users table of names given as bytes, as the subcommand builds it.
Table UsersFromBytes(const std::vector<QByteArray>& names) {
    Table t;
    t.command = QStringLiteral("users");
    t.columns = {{QStringLiteral("name"), QStringLiteral("User"), false},
                 {QStringLiteral("type"), QStringLiteral("Type"), false},
                 {QStringLiteral("state"), QStringLiteral("State"), false}};
    for (std::size_t i = 0; i < names.size(); ++i)
        t.rows.append({tesk::stat::NameCell(names[i]),
                       i % 2 ? Cell::Text(QStringLiteral("permanent"), QStringLiteral("permanent"))
                             : Cell::Text(QStringLiteral("ephemeral"), QStringLiteral("ephemeral")),
                       Cell::Text(QStringLiteral("logged_in"), QStringLiteral("logged in"))});
    return t;
}

// Names as a server gives them: mostly ASCII, every fourth Japanese, every tenth with a
// character the table must escape.
QString Name(int i) {
    if (i % 10 == 9)
        return QStringLiteral("tab\tuser%1").arg(i);
    if (i % 4 == 3)
        return QString::fromUtf8("田中 %1").arg(i);
    return QStringLiteral("user%1").arg(i);
}

Table MakeTable(Shape shape, int rows) {
    Table t;
    if (shape == kUsersFromBytes) {
        std::vector<QByteArray> names;
        for (int i = 0; i < rows; ++i)
            names.push_back(Name(i).toUtf8());
        return UsersFromBytes(names);
    }
    if (shape == kUsers) {
        t.command = QStringLiteral("users");
        t.columns = {{QStringLiteral("name"), QStringLiteral("User"), false},
                     {QStringLiteral("type"), QStringLiteral("Type"), false},
                     {QStringLiteral("state"), QStringLiteral("State"), false}};
        for (int i = 0; i < rows; ++i)
            t.rows.append(
                {Cell::Text(Name(i)),
                 i % 2 ? Cell::Text(QStringLiteral("permanent"), QStringLiteral("permanent"))
                       : Cell::Text(QStringLiteral("ephemeral"), QStringLiteral("ephemeral")),
                 Cell::Text(QStringLiteral("logged_in"), QStringLiteral("logged in"))});
    } else {
        t.command = QStringLiteral("options");
        t.columns = {{QStringLiteral("number"), QStringLiteral("Number"), true},
                     {QStringLiteral("code"), QStringLiteral("Code"), false},
                     {QStringLiteral("name"), QStringLiteral("Name"), false},
                     {QStringLiteral("max_users"), QStringLiteral("Max"), true},
                     {QStringLiteral("used_users"), QStringLiteral("Used"), true},
                     {QStringLiteral("reserved_users"), QStringLiteral("Reserved"), true},
                     {QStringLiteral("available_users"), QStringLiteral("Available"), true}};
        for (int i = 0; i < rows; ++i)
            t.rows.append({Cell::Number(10001 + i),
                           Cell::Text(QStringLiteral("0x%1").arg(i, 4, 16, QLatin1Char('0'))),
                           Cell::Text(Name(i)), Cell::Number(8), Cell::Number(i % 8),
                           Cell::Number(1), Cell::Number(7 - i % 8)});
    }
    return t;
}

const char* ShapeName(Shape shape) {
    return shape == kUsers ? "users" : shape == kOptions ? "options" : "users_bytes";
}

void BM_TextTable(benchmark::State& state, Shape shape) {
    const int rows = static_cast<int>(state.range(0));
    const Table t = MakeTable(shape, rows);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray out = tesk::stat::RenderText(t);
        bytes += static_cast<std::size_t>(out.size());
        benchmark::DoNotOptimize(out.constData());
    }
    state.counters["ns_per_row"] = benchmark::Counter(
        double(rows), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The hidden mode of the callgrind runs: renders one table of the shape and rows with the
// collection switched on around the render alone (users_bytes: the building of the cells
// from the bytes too).
int RenderUnderCallgrind(Shape shape, int rows) {
    std::vector<QByteArray> names;
    for (int i = 0; i < rows; ++i)
        names.push_back(Name(i).toUtf8());
    const Table prepared = shape == kUsersFromBytes ? Table{} : MakeTable(shape, rows);
    CALLGRIND_TOGGLE_COLLECT;
    const QByteArray out =
        tesk::stat::RenderText(shape == kUsersFromBytes ? UsersFromBytes(names) : prepared);
    CALLGRIND_TOGGLE_COLLECT;
    return out.isEmpty() ? 1 : 0;
}

double RenderInstructions(Shape shape, int rows, const std::string& out) {
    char path[4096] = {};
    if (::readlink("/proc/self/exe", path, sizeof path - 1) <= 0)
        return -1;
    if (stat_bench::Run(
            {"valgrind", "--tool=callgrind", "--collect-atstart=no", "--callgrind-out-file=" + out,
             path, std::string("--render=") + ShapeName(shape), "--rows=" + std::to_string(rows)}) <
        0)
        return -1;
    return stat_bench::CallgrindTotal(out);
}

void BM_TextTableInstructions(benchmark::State& state, Shape shape) {
    const std::string out = "/tmp/bench_stat_table.callgrind." + std::to_string(::getpid());
    double perRow = 0;
    for (auto _ : state) {
        const double few = RenderInstructions(shape, 100, out);
        const double many = RenderInstructions(shape, 1100, out);
        ::unlink(out.c_str());
        if (few < 0 || many < 0) {
            state.SkipWithError("a run under callgrind failed (is valgrind installed?)");
            return;
        }
        perRow = (many - few) / 1000.0;
    }
    state.counters["instr_per_row"] = perRow;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strncmp(argv[1], "--render=", 9) == 0 &&
        std::strncmp(argv[2], "--rows=", 7) == 0)
        for (Shape shape : {kUsers, kOptions, kUsersFromBytes})
            if (std::strcmp(argv[1] + 9, ShapeName(shape)) == 0)
                return RenderUnderCallgrind(shape, std::atoi(argv[2] + 7));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    for (Shape shape : {kUsers, kOptions, kUsersFromBytes}) {
        benchmark::RegisterBenchmark((std::string("BM_TextTable/") + ShapeName(shape)).c_str(),
                                     BM_TextTable, shape)
            ->Arg(1000);
        benchmark::RegisterBenchmark(
            (std::string("BM_TextTableInstructions/") + ShapeName(shape)).c_str(),
            BM_TextTableInstructions, shape)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
