// The image list box filled the way the pages fill it: items added one by one, each given
// its check-box image, then the list laid out and drawn once. Each loop runs on a hidden
// box and on a shown one, in insertion order and sorted; the range is the item count, so
// that the times show whether the cost per item grows with the list.
#include <QApplication>
#include <QListWidget>
#include <QPixmap>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

#include "tesk/frame/imagelist.h"
#include "tesk/frame/imagelistbox.h"

namespace {

const CImageList& Images() {
    static const CImageList images =
        CImageList::FromBitmap(QString::fromLatin1(kCheckBoxBitmap), kCheckBoxImageWidth);
    return images;
}

// Names in a scrambled order (a prime stride through 0..n-1), so that a sorted box inserts
// everywhere, not only at the end.
QStringList Names(int n) {
    QStringList names;
    names.reserve(n);
    for (int i = 0; i < n; ++i)
        names.append(QStringLiteral("user%1").arg((static_cast<long long>(i) * 7919) % n, 6, 10,
                                                  QLatin1Char('0')));
    return names;
}

enum class Fill { kInterleaved, kAddThenSet, kDataItems, kInsertAtSortedPlace };

// Where text belongs in a list kept in order by its caller: a binary search over the
// texts, ignoring case, as a page does that inserts each name at its place.
int SortedPlace(const CImageListBox& box, const QString& text) {
    int low = 0, high = box.GetCount();
    while (low < high) {
        const int mid = (low + high) / 2;
        if (text.compare(box.GetText(mid), Qt::CaseInsensitive) < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

struct BoxSetup {
    bool sorted;
    bool shown;
};

void FillBox(CImageListBox& box, const QStringList& names, Fill fill) {
    const int n = static_cast<int>(names.size());
    switch (fill) {
    case Fill::kInterleaved:
        for (int i = 0; i < n; ++i)
            box.SetItemImage(box.AddString(names[i]), i % 4);
        break;
    case Fill::kAddThenSet:
        for (int i = 0; i < n; ++i)
            box.AddString(names[i]);
        for (int i = 0; i < n; ++i)
            box.SetItemImage(i, i % 4);
        break;
    case Fill::kDataItems:
        for (int i = 0; i < n; ++i)
            box.SetItemImage(box.AddItemData(static_cast<quint64>(i)), i % 4);
        break;
    case Fill::kInsertAtSortedPlace:
        for (int i = 0; i < n; ++i)
            box.SetItemImage(box.InsertString(SortedPlace(box, names[i]), names[i]), i % 4);
        break;
    }
}

// One measured round: a new box filled, laid out and drawn once (the deferred work is
// part of the cost), then destroyed. Not inlined, so that an instruction count can be
// taken of it alone (valgrind --tool=callgrind --toggle-collect='*FillAndDraw*').
[[gnu::noinline]] void FillAndDraw(const QStringList& names, Fill fill, BoxSetup setup) {
    CImageListBox box;
    box.SetImageList(&Images());
    box.SetItemHeight(box.GetMinimumItemHeight());
    box.setSortingEnabled(setup.sorted);
    box.resize(240, 320);
    if (setup.shown) {
        box.show();
        QCoreApplication::processEvents();
    }
    FillBox(box, names, fill);
    benchmark::DoNotOptimize(box.visualItemRect(box.item(box.GetCount() - 1)));
    const QPixmap drawn = box.viewport()->grab();
    benchmark::DoNotOptimize(drawn.cacheKey());
    QCoreApplication::processEvents();
}

void BM_ImageListBox(benchmark::State& state, Fill fill, BoxSetup setup) {
    const QStringList names = Names(static_cast<int>(state.range(0)));
    for (auto _ : state)
        FillAndDraw(names, fill, setup);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor under every loop above: a plain list widget given the same texts, no images.
[[gnu::noinline]] void FillAndDrawPlain(const QStringList& names) {
    QListWidget list;
    list.setUniformItemSizes(true);
    list.resize(240, 320);
    list.show();
    QCoreApplication::processEvents();
    for (const QString& name : names)
        list.addItem(name);
    benchmark::DoNotOptimize(list.visualItemRect(list.item(list.count() - 1)));
    const QPixmap drawn = list.viewport()->grab();
    benchmark::DoNotOptimize(drawn.cacheKey());
    QCoreApplication::processEvents();
}
void BM_PlainListWidget(benchmark::State& state) {
    const QStringList names = Names(static_cast<int>(state.range(0)));
    for (auto _ : state)
        FillAndDrawPlain(names);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// On a loaded machine the fastest of the repetitions is the figure to compare
// (--benchmark_repetitions=N adds it to the mean, median and deviation).
double Fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

void Counts(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
}

} // namespace

BENCHMARK_CAPTURE(BM_ImageListBox, Interleaved, Fill::kInterleaved, BoxSetup{false, false})
    ->Apply(Counts);
BENCHMARK_CAPTURE(BM_ImageListBox, InterleavedShown, Fill::kInterleaved, BoxSetup{false, true})
    ->Apply(Counts);
BENCHMARK_CAPTURE(BM_ImageListBox, InterleavedSortedShown, Fill::kInterleaved, BoxSetup{true, true})
    ->Apply(Counts);
BENCHMARK_CAPTURE(BM_ImageListBox, AddThenSetShown, Fill::kAddThenSet, BoxSetup{false, true})
    ->Apply(Counts);
BENCHMARK_CAPTURE(BM_ImageListBox, AddThenSetSortedShown, Fill::kAddThenSet, BoxSetup{true, true})
    ->Apply(Counts);
BENCHMARK_CAPTURE(BM_ImageListBox, DataItemsShown, Fill::kDataItems, BoxSetup{false, true})
    ->Apply(Counts);
BENCHMARK_CAPTURE(BM_ImageListBox, InsertAtSortedPlaceShown, Fill::kInsertAtSortedPlace,
                  BoxSetup{false, true})
    ->Apply(Counts);
BENCHMARK(BM_PlainListWidget)->Apply(Counts);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        // The font database and the images load once per process: not part of a fill.
        CImageListBox warm;
        warm.SetImageList(&Images());
        FillBox(warm, Names(10), Fill::kInterleaved);
        benchmark::DoNotOptimize(warm.viewport()->grab().cacheKey());
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
