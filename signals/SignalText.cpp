#include "signals/SignalText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace SignalText {

namespace {

// Powers of ten up to 10^12: a single times one of them is exact in a double (24
// mantissa bits plus at most 28 bits of 5^12), so rounding the product rounds the
// exact decimal value of the single.
constexpr int ExactDigits = 12;
constexpr double Pow10[ExactDigits + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6,
                                           1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
constexpr uint64_t Pow10Int[ExactDigits + 1] = {1ull,
                                                10ull,
                                                100ull,
                                                1000ull,
                                                10000ull,
                                                100000ull,
                                                1000000ull,
                                                10000000ull,
                                                100000000ull,
                                                1000000000ull,
                                                10000000000ull,
                                                100000000000ull,
                                                1000000000000ull};
// Below this the rounded product is an exact integer in a double.
constexpr double FastLimit = 9.0e15;

int writeAscii(const char *text, char16_t *out)
{
    int n = 0;
    while (text[n]) {
        out[n] = char16_t(text[n]);
        ++n;
    }
    return n;
}

// m / 10^d with a constant divisor for each d (a multiplication, not a division).
uint64_t dividedByPow10(uint64_t m, int d)
{
    switch (d) {
    case 0: return m;
    case 1: return m / 10ull;
    case 2: return m / 100ull;
    case 3: return m / 1000ull;
    case 4: return m / 10000ull;
    case 5: return m / 100000ull;
    case 6: return m / 1000000ull;
    case 7: return m / 10000000ull;
    case 8: return m / 100000000ull;
    case 9: return m / 1000000000ull;
    case 10: return m / 10000000000ull;
    case 11: return m / 100000000000ull;
    default: return m / 1000000000000ull;
    }
}

// Two digits per step from a table of "00".."99".
constexpr std::array<char, 200> DigitPairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[size_t(2 * i)] = char('0' + i / 10);
        t[size_t(2 * i + 1)] = char('0' + i % 10);
    }
    return t;
}();

int writeUnsigned(uint64_t v, char16_t *out)
{
    char16_t tmp[24];
    char16_t *p = tmp + 24;
    while (v >= 100) {
        const size_t pair = size_t(v % 100) * 2;
        v /= 100;
        *--p = char16_t(DigitPairs[pair + 1]);
        *--p = char16_t(DigitPairs[pair]);
    }
    if (v >= 10) {
        *--p = char16_t(DigitPairs[size_t(v) * 2 + 1]);
        *--p = char16_t(DigitPairs[size_t(v) * 2]);
    } else {
        *--p = char16_t(u'0' + v);
    }
    const int n = int(tmp + 24 - p);
    std::memcpy(out, p, size_t(n) * sizeof(char16_t));
    return n;
}

// Values the fast path cannot take: the exact decimal expansion (a single has at most
// 149 fractional digits and 39 integer digits), rounded half away from zero by hand.
int writeSlow(float value, int digits, char16_t *out)
{
    // to_chars is exact and ignores the C locale (which Qt sets from the environment).
    char buf[256];
    const auto res = std::to_chars(buf, buf + sizeof buf - 1, double(value), std::chars_format::fixed, 150);
    if (res.ec != std::errc())
        return writeAscii("NAN", out);
    *res.ptr = '\0';
    const bool negative = buf[0] == '-';
    const char *p = buf + (negative ? 1 : 0);
    const char *dot = std::strchr(p, '.');
    const int intLen = int(dot - p);
    // Digits kept: integer part and `digits` decimals, as one digit string.
    char kept[64 + 1];
    int n = 0;
    for (int i = 0; i < intLen; ++i)
        kept[n++] = p[i];
    for (int i = 0; i < digits; ++i)
        kept[n++] = dot[1 + i];
    const bool roundUp = dot[1 + digits] >= '5';
    bool carry = roundUp;
    for (int i = n - 1; i >= 0 && carry; --i) {
        if (kept[i] == '9') {
            kept[i] = '0';
        } else {
            ++kept[i];
            carry = false;
        }
    }
    int o = 0;
    bool allZero = !carry;
    for (int i = 0; i < n && allZero; ++i)
        allZero = kept[i] == '0';
    if (negative && !allZero)
        out[o++] = u'-';
    if (carry)
        out[o++] = u'1';
    for (int i = 0; i < intLen; ++i)
        out[o++] = char16_t(kept[i]);
    if (digits > 0) {
        out[o++] = u'.';
        for (int i = 0; i < digits; ++i)
            out[o++] = char16_t(kept[intLen + i]);
    }
    return o;
}

} // namespace

int writeFixed(float value, int digits, char16_t *out)
{
    if (std::isnan(value))
        return writeAscii("NAN", out);
    if (std::isinf(value))
        return writeAscii(value < 0 ? "-INF" : "INF", out);
    const int d = std::clamp(digits, 0, MaxDigits);
    if (d <= ExactDigits) {
        const double x = double(value) * Pow10[d];
        if (std::fabs(x) < FastLimit) {
            // Half away from zero without a library call: below 2^53 the integer part
            // and the remainder x - i are exact.
            int64_t i = int64_t(x);
            const double rest = x - double(i);
            if (rest >= 0.5)
                ++i;
            else if (rest <= -0.5)
                --i;
            int o = 0;
            if (i < 0)
                out[o++] = u'-';
            const uint64_t m = i < 0 ? uint64_t(-i) : uint64_t(i);
            const uint64_t ip = dividedByPow10(m, d);
            o += writeUnsigned(ip, out + o);
            if (d > 0) {
                out[o++] = u'.';
                uint64_t frac = m - ip * Pow10Int[d];
                for (int i = d - 1; i >= 0; --i) {
                    out[o + i] = char16_t(u'0' + frac % 10);
                    frac /= 10;
                }
                o += d;
            }
            return o;
        }
    }
    return writeSlow(value, d, out);
}

QString fixed(float value, int digits)
{
    char16_t buf[FixedBufferSize];
    const int n = writeFixed(value, digits, buf);
    return QString(reinterpret_cast<const QChar *>(buf), n);
}

QString shortest(float value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

QString code(int value)
{
    static const std::array<QString, 1024> table = [] {
        std::array<QString, 1024> t;
        for (int i = 0; i < int(t.size()); ++i)
            t[size_t(i)] = QString::number(i);
        return t;
    }();
    if (value >= 0 && value < int(table.size()))
        return table[size_t(value)];
    return QString::number(value);
}

} // namespace SignalText
