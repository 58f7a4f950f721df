// Replays a fuzz target without libFuzzer: every file of the seed corpus folder given
// as the first argument, then a fixed number of deterministic pseudo-random mutations of
// those seeds (bit flips, byte changes, truncations, splices). Exit code 0 means the target
// neither crashed nor raised.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

// The fuzz target linked into this executable; its return value is ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    // An empty variable counts as unset here, so the target runs without a display unless a
    // platform was chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    QString corpusDir;
    long mutations = 10000;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // "--mutations=" is 12 characters long. Non-numeric text gives 0, so no mutations run.
        // Every other argument replaces the corpus folder, so the last one wins.
        if (arg.startsWith("--mutations="))
            mutations = arg.mid(12).toLong();
        else
            corpusDir = arg;
    }
    std::vector<std::vector<uint8_t>> seeds;
    if (!corpusDir.isEmpty()) {
        const QDir dir(corpusDir);
        // Only files, sorted by name, so seed indices and the mutation sequence repeat from run to
        // run.
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            // Unreadable files are skipped without notice.
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = f.readAll();
                seeds.emplace_back(bytes.begin(), bytes.end());
            }
        }
    }
    // Keeps seeds non-empty, which the modulo by seeds.size() below relies on.
    if (seeds.empty())
        seeds.push_back({0x00, 0x01, 0x00, 'z', 0xFF});
    for (const auto &s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());

    // The fixed seed gives the same inputs for the same corpus and count.
    std::mt19937 rng(12345);
    for (long i = 0; i < mutations; ++i) {
        std::vector<uint8_t> input = seeds[rng() % seeds.size()];
        // From 1 to 8 edits per input.
        const int edits = 1 + int(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 5) {
            case 0: if (!input.empty()) input[rng() % input.size()] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: if (!input.empty()) input[rng() % input.size()] = uint8_t(rng()); break;
            // Truncates to a length below the current size, e.g. size 5 gives 0 to 4.
            case 2: if (!input.empty()) input.resize(rng() % input.size()); break;
            // Inserts at a position in 0..size-1, never after the last byte; an empty input gets
            // its byte at the start.
            case 3: input.insert(input.begin() + (input.empty() ? 0 : rng() % input.size()), uint8_t(rng())); break;
            case 4: {
                const auto &other = seeds[rng() % seeds.size()];
                // Appends a whole seed, possibly the same one, so inputs can outgrow every seed.
                input.insert(input.end(), other.begin(), other.end());
                break;
            }
            }
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    // Prints the requested count; a negative count prints as is while no mutation ran.
    std::printf("replayed %zu seeds and %ld mutations\n", seeds.size(), mutations);
    return 0;
}
