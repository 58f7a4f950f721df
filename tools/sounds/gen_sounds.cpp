// Writes the demo's alert sounds as 16-bit mono PCM wave files:
//   beep1..beep4        looping alarm sounds, one per event priority (1 most urgent),
//   msgbeep             the short beep of server messages,
//   beep_disconnected   the loop played while the server link is lost.
// Usage: gen_sounds <output folder>. Output is deterministic (same bytes every run).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

struct Tone
{
    double startHz;
    double endHz;    // a sweep when different from startHz
    double seconds;  // 0 Hz means silence
    double volume;   // 0..1
};

void appendTone(std::vector<int16_t> &out, const Tone &t)
{
    const int n = int(t.seconds * kRate);
    const int fade = std::min(n / 2, kRate / 200); // 5 ms ramps avoid clicks
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        double sample = 0.0;
        if (t.startHz > 0.0) {
            const double hz = t.startHz + (t.endHz - t.startHz) * i / std::max(1, n - 1);
            phase += 2.0 * kPi * hz / kRate;
            double gain = t.volume;
            if (i < fade)
                gain *= double(i) / fade;
            else if (i >= n - fade)
                gain *= double(n - 1 - i) / fade;
            sample = gain * std::sin(phase);
        }
        out.push_back(int16_t(std::lround(sample * 32000.0)));
    }
}

void put16(std::string &b, uint16_t v)
{
    b.push_back(char(v & 0xFF));
    b.push_back(char(v >> 8));
}

void put32(std::string &b, uint32_t v)
{
    put16(b, uint16_t(v & 0xFFFF));
    put16(b, uint16_t(v >> 16));
}

bool writeWave(const std::string &path, const std::vector<Tone> &tones)
{
    std::vector<int16_t> samples;
    for (const Tone &t : tones)
        appendTone(samples, t);
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::string b;
    b += "RIFF";
    put32(b, 36 + dataBytes);
    b += "WAVEfmt ";
    put32(b, 16);
    put16(b, 1);            // PCM
    put16(b, 1);            // mono
    put32(b, kRate);
    put32(b, kRate * 2);    // byte rate
    put16(b, 2);            // block align
    put16(b, 16);           // bits per sample
    b += "data";
    put32(b, dataBytes);
    for (int16_t s : samples)
        put16(b, uint16_t(s));

    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "gen_sounds: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "gen_sounds: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool makeDirs(const std::string &dir)
{
    std::string partial;
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') {
            if (!partial.empty() && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
                std::fprintf(stderr, "gen_sounds: cannot create %s: %s\n", partial.c_str(),
                             std::strerror(errno));
                return false;
            }
        }
        if (i < dir.size())
            partial.push_back(dir[i]);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_sounds <output folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (!makeDirs(dir))
        return 1;

    const Tone gap{0, 0, 0.08, 0};
    struct Sound
    {
        const char *name;
        std::vector<Tone> tones;
    };
    const std::vector<Sound> sounds = {
        // Priority 1: fast, high two-tone warble.
        {"beep1", {{1400, 1400, 0.12, 0.8}, {1000, 1000, 0.12, 0.8}, {1400, 1400, 0.12, 0.8},
                   {1000, 1000, 0.12, 0.8}, {0, 0, 0.25, 0}}},
        // Priority 2: double pulse.
        {"beep2", {{880, 880, 0.18, 0.7}, gap, {880, 880, 0.18, 0.7}, {0, 0, 0.5, 0}}},
        // Priority 3: single mid tone.
        {"beep3", {{660, 660, 0.3, 0.6}, {0, 0, 0.7, 0}}},
        // Priority 0 and anything else: soft low tone, long pause.
        {"beep4", {{440, 440, 0.25, 0.45}, {0, 0, 1.0, 0}}},
        // Server message: one short high beep.
        {"msgbeep", {{1200, 1200, 0.12, 0.6}}},
        // Connection lost: falling sweep.
        {"beep_disconnected", {{800, 350, 0.6, 0.7}, {0, 0, 0.6, 0}}},
    };
    for (const Sound &s : sounds) {
        if (!writeWave(dir + "/" + s.name + ".wav", s.tones))
            return 1;
    }
    return 0;
}
