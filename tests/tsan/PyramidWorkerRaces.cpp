// Built with ThreadSanitizer (tests/CMakeLists.txt): the trend's pyramid worker reads
// full blocks of the sample store on its own thread while the user-interface thread goes
// on appending, and an insertion before the end, trimming and clearing wait for it
// (SampleStore::beforeRewrite). The same steps as the chart engine takes, without the
// windows around it; any race report fails the test. Without the wait the sanitizer
// reports the trimming's moves and the clearing's frees.
#include "tables/MinMaxPyramid.h"
#include "tables/SampleStore.h"
#include "tables/SerialWorker.h"

#include <array>
#include <cstdio>
#include <random>

namespace {
constexpr int Block = ChunkedArray<double>::ChunkSize;
}

int main()
{
    SampleStore store;
    store.reset(2);
    SerialWorker worker;
    std::array<std::array<MinMaxPyramid, 4>, 2> pyramids;
    store.beforeRewrite = [&worker] { worker.wait(); };
    std::mt19937 rng(5);
    double t = 45000;
    auto add = [&](int n) {
        for (int i = 0; i < n; ++i) {
            t += 1.0 / 86400;
            for (int c = 0; c < 2; ++c) {
                const double v = std::normal_distribution<double>(0, 5)(rng);
                if (store.addPoint(c, 0, v, v, v + 1, v - 1, t) != SampleStore::Result::Added
                    || store.column(c).size() % Block != 0)
                    continue;
                // A full block: the four series go to the worker, as the trend's do.
                const SampleSeries &s = store.column(c);
                const int base = s.size() - Block;
                for (int k = 0; k < 4; ++k) {
                    int count = 0;
                    const double *p = s.values(SampleSeries::Kind(k), base, count);
                    MinMaxPyramid *pyramid = &pyramids[size_t(c)][size_t(k)];
                    worker.post([pyramid, p, base] { pyramid->appendBlock(p, base, Block); });
                }
            }
        }
    };
    add(5 * Block + 7);
    worker.wait();
    // The worker took every full block.
    if (pyramids[1][0].size() != 5 * Block) {
        std::fprintf(stderr, "pyramid of column 1 holds %d values, expected %d\n", pyramids[1][0].size(), 5 * Block);
        return 1;
    }
    add(Block);   // blocks in flight while the store is rewritten
    store.addPoint(0, 0, 1, 1, 1, 1, 45000 + 3.0 / 86400);   // before the newest point
    add(2 * Block);
    store.removeBefore(45000 + 100.0 / 86400);               // trimming
    add(2 * Block);
    store.clear();
    add(Block + 1);
    worker.wait();
    return 0;
}
