// Decoding cost of the bounds-checked MessageReader against a raw unchecked decode of the
// same bytes, on the most frequent message of a running client: the analog value update
// 'W','A','a', word index, single value, word status, word mode, word output index.
// Prints "checked/unchecked ratio: X" at the end (target: at most 1.5).

#include "CpuTimeReporter.h"
#include "link/FieldCodec.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {
constexpr int kMessageSize = 15;
constexpr int kMessages = 4096;

struct AnalogUpdate
{
    int16_t index;
    float value;
    uint16_t status;
    uint16_t mode;
    int16_t output;
};

QByteArray makeBuffer()
{
    QByteArray buf;
    for (int i = 0; i < kMessages; ++i) {
        MessageWriter w({'W', 'A', 'a'});
        w.writeWord(i % 3000).writeSingle(230.0f + float(i % 97) * 0.25f).writeWord(i & 0x0202).writeWord(i & 1).writeWord(-1);
        buf += w.bytes();
    }
    return buf;
}

const QByteArray &buffer()
{
    static const QByteArray buf = makeBuffer();
    return buf;
}

// What a handler does with a decoded update, kept cheap and identical for both decoders.
inline double consume(const AnalogUpdate &u)
{
    return double(u.value) + u.index + u.status + u.mode + u.output;
}

void Checked(benchmark::State &state)
{
    const char *data = buffer().constData();
    for (auto _ : state) {
        double sum = 0;
        int accepted = 0;
        for (int m = 0; m < kMessages; ++m) {
            MessageReader r(data + m * kMessageSize, kMessageSize);
            if (r.readChar() != 'W' || r.readChar() != 'A' || r.readChar() != 'a')
                continue;
            AnalogUpdate u;
            u.index = r.readWord();
            u.value = r.readSingle();
            u.status = r.readUWord();
            u.mode = r.readUWord();
            u.output = r.readWord();
            sum += consume(u);
            ++accepted;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(accepted);
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

template <typename T>
inline T take(const char *&p)
{
    T v;
    std::memcpy(&v, p, sizeof v); // little-endian host, as the wire
    p += sizeof v;
    return v;
}

void Unchecked(benchmark::State &state)
{
    const char *data = buffer().constData();
    for (auto _ : state) {
        double sum = 0;
        int accepted = 0;
        for (int m = 0; m < kMessages; ++m) {
            const char *p = data + m * kMessageSize;
            if (p[0] != 'W' || p[1] != 'A' || p[2] != 'a')
                continue;
            p += 3;
            AnalogUpdate u;
            u.index = take<int16_t>(p);
            u.value = take<float>(p);
            u.status = take<uint16_t>(p);
            u.mode = take<uint16_t>(p);
            u.output = take<int16_t>(p);
            sum += consume(u);
            ++accepted;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(accepted);
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

BENCHMARK(Checked);
BENCHMARK(Unchecked);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CpuTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (const double ratio = reporter.ratio("Checked", "Unchecked"); ratio > 0)
        std::printf("checked/unchecked ratio: %.2f\n", ratio);
    return 0;
}
