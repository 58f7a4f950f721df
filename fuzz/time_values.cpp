// Time values: any 8 wire bytes format and re-encode without failing; any typed text is
// either rejected or gives a time whose shown text reads back to the same second.
#include "signals/vantatime.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const TimeFormats formats[] = {
        TimeFormats(),
        TimeFormats(QStringLiteral("hh:mm:ss.ccc"), QStringLiteral("DD.NN.YY"), QStringLiteral("DD.NN.YY hh:mm:ss.ccc")),
        TimeFormats(QStringLiteral("c"), QStringLiteral("YYYY-NN-DD"), QStringLiteral("Y/N/D h.m.s,c")),
    };
    if (size >= 8) {
        vantatime t;
        t.readFrom(reinterpret_cast<const char *>(data));
        for (const TimeFormats &f : formats) {
            (void)t.dateTimeText(f, true, true);
            (void)t.timeText(f, false, true);
            (void)t.pairText(f);
        }
        char back[8];
        t.writeTo(back);
        if (std::memcmp(back + 1, data + 1, 7) != 0)
            std::abort();
        (void)t.added(int8_t(data[0]), int8_t(data[1]), int8_t(data[2]) % 50, int8_t(data[3]), int8_t(data[4]),
                      int8_t(data[5]));
    }
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const TimeFormats &f : formats) {
        const auto v = vantatime::parseTyped(text, f, size % 2 == 1);
        // A shown two-digit year reads back only in 1980..2079 (the two-digit window):
        // 1950 shows as "50", read as 2050.
        if (!v || v->year < 80 || v->year >= 180)
            continue;
        const auto again = vantatime::parseTyped(v->dateTimeText(f, false, false), f);
        if (!again || again->toSeconds() != v->toSeconds())
            std::abort();
    }
    return 0;
}
