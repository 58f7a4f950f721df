// Frames per second through the receive path (FrameReader + Dispatcher into a no-op
// 'W','A' handler) for a stream of 15-byte analog value frames, read in 131072-byte
// chunks as the socket delivers them, against the floor any framing must pay: scanning
// the same buffer for 0xFF with memchr. Also a literal byte-at-a-time state machine, for
// reference. Prints both rates and the ratio floor / link (target: at most 10).
#include "app/ClientContext.h"
#include "link/FrameReader.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include "RateReporter.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Each frame is a 0x00 byte, a two-byte little-endian payload length (11, 0), the 11 payload bytes
// ('W','A','a', a two-byte index, a four-byte float, a two-byte status) and a closing 0xFF: 3 + 11
// + 1 = 15 bytes.
constexpr int FrameSize = 15;
constexpr int StreamFrames = 1 << 18;   // 3.75 MB of frames

// Built once, on the first call, and shared by every benchmark, so all of them scan exactly the
// same bytes.
const std::vector<char> &stream()
{
    static const std::vector<char> bytes = [] {
        std::vector<char> out;
        out.reserve(size_t(StreamFrames) * FrameSize);
        for (int i = 0; i < StreamFrames; ++i) {
            const int index = i % 250;
            const float value = 230.0f + float(i % 100) * 0.5f;
            uint32_t bits;
            // Copies the float's bit pattern so the shifts below can write its bytes low byte
            // first, whatever the host's byte order.
            std::memcpy(&bits, &value, 4);
            // The index stays below 250, so it fits in the low byte and the high byte is always 0.
            const uint8_t frame[FrameSize] = {0x00, 11, 0x00, 'W', 'A', 'a', uint8_t(index), 0,
                                              uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16),
                                              uint8_t(bits >> 24), 0x00, 0x00, 0xFF};
            out.insert(out.end(), frame, frame + FrameSize);
        }
        return out;
    }();
    return bytes;
}

template<typename Fn>
void forEachRead(Fn &&fn)
{
    const std::vector<char> &s = stream();
    // The last chunk is shorter. Unless MaxReadChunk is a multiple of 15, chunk edges fall inside
    // frames, so every reader here has to carry a partial frame over to the next call.
    for (size_t pos = 0; pos < s.size(); pos += FrameReader::MaxReadChunk)
        fn(s.data() + pos, std::min<size_t>(FrameReader::MaxReadChunk, s.size() - pos));
}

void BM_MemchrFloor(benchmark::State &state)
{
    // Summed over all iterations, so SetItemsProcessed yields frames per second for the whole run.
    int64_t frames = 0;
    for (auto _ : state) {
        int64_t found = 0;
        forEachRead([&](const char *p, size_t n) {
            const char *end = p + n;
            while (const void *hit = std::memchr(p, 0xFF, size_t(end - p))) {
                ++found;
                // Resumes just past the hit. When p reaches the end, memchr gets length 0 and
                // returns null, which ends the loop.
                p = static_cast<const char *>(hit) + 1;
            }
        });
        benchmark::DoNotOptimize(found);
        frames += found;
    }
    state.SetItemsProcessed(frames);
}

void BM_FrameReaderDispatcher(benchmark::State &state)
{
    ClientContext ctx;
    ctx.log.setLevel(-1);
    int64_t handled = 0;
    // The handler only counts, so the figure is framing plus dispatch with almost no handler work.
    ctx.dispatcher.registerWHandler('A', [&](MessageReader &) { ++handled; });
    // FrameReader calls this once for each complete payload, with the header and the 0xFF already
    // removed.
    FrameReader reader([&](const char *payload, int length) { ctx.dispatcher.dispatchMessage(payload, length); });
    // One reader serves all iterations. This holds only because the stream ends on a frame
    // boundary, so no partial frame is carried into the next pass.
    for (auto _ : state)
        forEachRead([&](const char *p, size_t n) { reader.feed(p, qsizetype(n)); });
    // Every frame of every pass must reach the handler; a lower count means the framing dropped
    // something.
    if (handled != int64_t(state.iterations()) * StreamFrames)
        state.SkipWithError("frames lost");
    state.SetItemsProcessed(handled);
}

// Framing without dispatch, for splitting the link figure into its two costs; main does not print
// it.
void BM_FrameReaderOnly(benchmark::State &state)
{
    int64_t frames = 0;
    FrameReader reader([&](const char *, int) { ++frames; });
    for (auto _ : state)
        forEachRead([&](const char *p, size_t n) { reader.feed(p, qsizetype(n)); });
    state.SetItemsProcessed(frames);
}

// The receive walk as written down: every byte through the state machine, payload bytes
// appended one at a time.
void BM_ByteStateMachine(benchmark::State &state)
{
    // The largest length that two bytes can encode is 65535, so this buffer holds any payload.
    std::vector<char> payload(65536);
    // header counts the header bytes seen (0 to 2), low keeps the length's low byte, expected is
    // the payload length and received is the number of bytes stored. All of them live across
    // chunks, so a frame split between two reads carries on.
    int expected = 0, received = 0, header = 0, low = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        forEachRead([&](const char *p, size_t n) {
            for (size_t i = 0; i < n; ++i) {
                const uint8_t b = uint8_t(p[i]);
                if (header == 0 && expected == 0) {
                    received = 0;
                    if (b != 0)
                        break;
                    header = 1;
                } else if (expected == 0 && header == 1) {
                    low = b;
                    header = 2;
                } else if (expected == 0 && header == 2) {
                    // The header bytes 11, 0 give 0 * 256 + 11 = 11 payload bytes.
                    expected = b * 256 + low;
                    header = 0;
                } else if (received < expected) {
                    payload[size_t(received++)] = char(b);
                } else {
                    if (b == 0xFF) {
                        // Keeps the payload stores from being optimised away.
                        benchmark::DoNotOptimize(payload.data());
                        ++frames;
                    }
                    expected = received = 0;
                }
            }
        });
    }
    state.SetItemsProcessed(frames);
}

BENCHMARK(BM_MemchrFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameReaderDispatcher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameReaderOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByteStateMachine)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The summary prints only when both of these rates are positive.
    const double floor = reporter.rates["BM_MemchrFloor"];
    const double link = reporter.rates["BM_FrameReaderDispatcher"];
    const double bare = reporter.rates["BM_ByteStateMachine"];
    if (floor > 0 && link > 0) {
        std::printf("\nmemchr floor:              %8.1f M frames/s\n", floor / 1e6);
        std::printf("FrameReader + Dispatcher:  %8.1f M frames/s\n", link / 1e6);
        if (bare > 0)
            std::printf("byte-at-a-time machine:    %8.1f M frames/s\n", bare / 1e6);
        // Above 1 means the link is slower than the floor: a floor of 500 M frames/s against a
        // link at 60 M frames/s gives 8.33, within the target.
        const double ratio = floor / link;
        std::printf("ratio floor / link: %.2f (target <= 10): %s\n", ratio, ratio <= 10.0 ? "within target" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}
