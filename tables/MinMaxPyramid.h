#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Min/max pyramid of one value series: lets the trend chart hand its plot only what a
// time window needs at the current pixel width, without visiting every point.
//
// Level 0 holds, for every complete block of 16 values, its smallest and largest finite
// value with their indices; level k+1 combines pairs of level k nodes (blocks of
// 16 * 2^(k+1) values). Built when data arrive and extended incrementally
// (update(values, n) visits only what was appended since the last call); a point
// inserted before the end or removed from the front calls invalidate(), and the next
// update rebuilds. A range query costs O(log n) nodes plus at most 2 x 15 raw values.
//
// Values that are not finite (NaN of a null point, or an infinite value) are gaps: they
// take part in no minimum or maximum, and their indices are kept (ascending) so that the
// decimation can break the line there.
//
// Memory: 24 bytes per 16 values per level (about 3 bytes per value in total).
class MinMaxPyramid
{
public:
    static constexpr int LeafBits = 4;
    static constexpr int LeafSize = 1 << LeafBits;

    // The values travel with their indices, so combining nodes reads no sample (the
    // samples of a long series are far apart in memory).
    struct Node
    {
        int32_t min = -1;   // index of the smallest finite value, -1: none
        int32_t max = -1;
        double minValue = 0, maxValue = 0;
    };

    // Brings the pyramid up to the first n values of `values` (values(i) -> double).
    // Values that also come as arrays (values.span(i, count): a pointer to value i and
    // how many follow it in memory, at least up to the end of i's block of 16) are read
    // a block at a time.
    template <class V>
    void update(const V &values, int n)
    {
        if (m_dirty || n < m_size) {
            m_levels.clear();
            m_gaps.clear();
            m_size = 0;
            m_dirty = false;
        }
        if (m_levels.empty())
            m_levels.emplace_back();
        // Level 0: complete blocks of raw values; the gaps among the values new since
        // the last update are noted on the way, in ascending order.
        const int from = m_size;
        const int blocks = n / LeafSize;
        std::vector<Node> &l0 = m_levels[0];
        for (int b = int(l0.size()); b < blocks; ++b) {
            if constexpr (requires(const V &v, int i, int &c) { v.span(i, c); }) {
                int count = 0;
                l0.push_back(leaf(values.span(b * LeafSize, count), b * LeafSize, from));
            } else {
                double block[LeafSize];
                for (int k = 0; k < LeafSize; ++k)
                    block[k] = values(b * LeafSize + k);
                l0.push_back(leaf(block, b * LeafSize, from));
            }
        }
        for (int i = std::max(from, blocks * LeafSize); i < n; ++i)
            if (!std::isfinite(values(i)))
                m_gaps.push_back(i);
        // Upper levels: complete pairs of the level below.
        for (size_t k = 0; m_levels[k].size() >= 2; ++k) {
            if (m_levels.size() == k + 1)
                m_levels.emplace_back();
            const std::vector<Node> &low = m_levels[k];
            std::vector<Node> &up = m_levels[k + 1];
            for (size_t j = up.size(); 2 * j + 1 < low.size(); ++j)
                up.push_back(combine(values, low[2 * j], low[2 * j + 1]));
        }
        m_size = n;
    }

    // Takes in `count` values (a multiple of LeafSize) at p, indices base...: the values
    // that follow those the pyramid holds (base == size()). Anything else is left to the
    // next update from the series. Reads nothing but p[0..count).
    void appendBlock(const double *p, int base, int count)
    {
        if (m_dirty || base != m_size || count <= 0 || count % LeafSize != 0)
            return;
        struct Block
        {
            const double *p;
            int base;
            double operator()(int i) const { return p[i - base]; }
            const double *span(int i, int &count) const
            {
                count = LeafSize;
                return p + (i - base);
            }
        };
        update(Block{p, base}, base + count);
    }

    void invalidate() { m_dirty = true; }
    void clear()
    {
        m_levels.clear();
        m_gaps.clear();
        m_size = 0;
        m_dirty = false;
    }
    int size() const { return m_size; }
    bool dirty() const { return m_dirty; }
    const std::vector<int32_t> &gaps() const { return m_gaps; }

    // The smallest and largest finite value among indices a..b-1 (as indices; -1 when
    // the range has no finite value). The pyramid must be up to date for b.
    template <class V>
    Node range(const V &values, int a, int b) const
    {
        Node r;
        if (a < 0)
            a = 0;
        if (b > m_size)
            b = m_size;
        if (a >= b)
            return r;
        const int a0 = (a + LeafSize - 1) / LeafSize;   // first complete block
        const int b0 = b / LeafSize;                    // end of complete blocks
        if (a0 >= b0)
            return scan(values, a, b);
        r = scan(values, a, a0 * LeafSize);
        r = combine(values, r, scan(values, b0 * LeafSize, b));
        size_t l = size_t(a0), h = size_t(b0);
        for (size_t k = 0; l < h && k < m_levels.size(); ++k) {
            const std::vector<Node> &level = m_levels[k];
            if (l & 1)
                r = combine(values, r, level[l++]);
            if (h & 1)
                r = combine(values, r, level[--h]);
            l >>= 1;
            h >>= 1;
        }
        return r;
    }

    size_t memoryBytes() const
    {
        size_t bytes = m_gaps.capacity() * sizeof(int32_t);
        for (const auto &l : m_levels)
            bytes += l.capacity() * sizeof(Node);
        return bytes;
    }

private:
    // One block of level 0 from its LeafSize values at p (indices base...): the first
    // smallest and the first largest finite value. Non-finite values are gaps, noted from
    // index `from` on.
    Node leaf(const double *p, int base, int from)
    {
#if defined(__SSE2__)
        {
        // Without branches while every value is finite (the usual block): minimum,
        // maximum and a check for NaN or infinity (v - v is 0 only for finite v) over
        // pairs, then the first index holding each extreme.
        const __m128d zero = _mm_setzero_pd();
        __m128d lo = _mm_loadu_pd(p), hi = lo, bad = zero;
        for (int k = 0; k < LeafSize; k += 2) {
            const __m128d v = _mm_loadu_pd(p + k);
            lo = _mm_min_pd(lo, v);
            hi = _mm_max_pd(hi, v);
            bad = _mm_or_pd(bad, _mm_cmpneq_pd(_mm_sub_pd(v, v), zero));
        }
        if (_mm_movemask_pd(bad) == 0) {
            lo = _mm_min_pd(lo, _mm_unpackhi_pd(lo, lo));
            hi = _mm_max_pd(hi, _mm_unpackhi_pd(hi, hi));
            lo = _mm_unpacklo_pd(lo, lo);
            hi = _mm_unpacklo_pd(hi, hi);
            unsigned atLo = 0, atHi = 0;
            for (int k = 0; k < LeafSize; k += 2) {
                const __m128d v = _mm_loadu_pd(p + k);
                atLo |= unsigned(_mm_movemask_pd(_mm_cmpeq_pd(v, lo))) << k;
                atHi |= unsigned(_mm_movemask_pd(_mm_cmpeq_pd(v, hi))) << k;
            }
            Node r;
            const int mi = __builtin_ctz(atLo), ma = __builtin_ctz(atHi);
            r.min = base + mi;
            r.max = base + ma;
            r.minValue = p[mi];
            r.maxValue = p[ma];
            return r;
        }
        }
#endif
        Node r;
        double lo = 0, hi = 0;
        for (int k = 0; k < LeafSize; ++k) {
            const double v = p[k];
            if (!std::isfinite(v)) {
                if (base + k >= from)
                    m_gaps.push_back(base + k);
                continue;
            }
            if (r.min < 0 || v < lo) {
                lo = v;
                r.min = base + k;
            }
            if (r.max < 0 || v > hi) {
                hi = v;
                r.max = base + k;
            }
        }
        r.minValue = lo;
        r.maxValue = hi;
        return r;
    }

    template <class V>
    static Node scan(const V &values, int a, int b)
    {
        Node r;
        double lo = 0, hi = 0;
        for (int i = a; i < b; ++i) {
            const double v = values(i);
            if (!std::isfinite(v))
                continue;
            if (r.min < 0 || v < lo) {
                lo = v;
                r.min = i;
            }
            if (r.max < 0 || v > hi) {
                hi = v;
                r.max = i;
            }
        }
        r.minValue = lo;
        r.maxValue = hi;
        return r;
    }
    template <class V>
    static Node combine(const V &, Node x, Node y)
    {
        if (x.min < 0)
            return y;
        if (y.min < 0)
            return x;
        Node r;
        if (y.minValue < x.minValue) {
            r.min = y.min;
            r.minValue = y.minValue;
        } else {
            r.min = x.min;
            r.minValue = x.minValue;
        }
        if (y.maxValue > x.maxValue) {
            r.max = y.max;
            r.maxValue = y.maxValue;
        } else {
            r.max = x.max;
            r.maxValue = x.maxValue;
        }
        return r;
    }

    std::vector<std::vector<Node>> m_levels;
    std::vector<int32_t> m_gaps;
    int m_size = 0;
    bool m_dirty = false;
};

// The points of one series that a plot needs to draw exactly what all points would draw:
// per pixel column the first, the smallest, the largest and the last point of every run
// between gaps (in time order), every gap as one point with a NaN value, plus the last
// point before the window and the first after it so that lines leave the plot at the
// right place.
//
// Which pixel column a time falls in is the caller's column function: col(t) gives
// 0..count-1 inside the window, less before it and count or more after it, never
// decreasing with t. The plain one (LinearColumns) is floor((t - lo) / (hi - lo) *
// width); the trend's is the pixel the plot rounds a point to. `times(i)` ascending,
// `values(i)`, n points; `out(t, v)` receives the points in ascending time.
namespace decimation {

inline int columnOf(double t, double lo, double hi, int width)
{
    return int(std::floor((t - lo) / (hi - lo) * width));
}

struct LinearColumns
{
    double lo, hi;
    int width;
    int operator()(double t) const { return columnOf(t, lo, hi, width); }
    int count() const { return width; }
};

// The first index whose column is at least c (n when none), searching a..n.
template <class T, class Col>
int firstIndexOfColumn(const T &times, int a, int n, int c, const Col &col)
{
    int h = n;
    while (a < h) {
        const int mid = a + (h - a) / 2;
        if (col(times(mid)) < c)
            a = mid + 1;
        else
            h = mid;
    }
    return a;
}

template <class T, class V, class Out>
void emitRun(const T &times, const V &values, const MinMaxPyramid &pyramid, int a, int b, Out &out)
{
    if (a >= b)
        return;
    if (b - a <= 4) {
        for (int i = a; i < b; ++i)
            out(times(i), values(i));
        return;
    }
    // First, extremes in time order, last; an index only once. The extremes' values come
    // with the node (a series' values lie far apart in memory).
    const MinMaxPyramid::Node r = pyramid.range(values, a, b);
    int idx[4] = {a, r.min, r.max, b - 1};
    double val[4] = {0, r.minValue, r.maxValue, 0};
    if (idx[1] > idx[2]) {
        std::swap(idx[1], idx[2]);
        std::swap(val[1], val[2]);
    }
    int last = -1;
    for (int k = 0; k < 4; ++k) {
        const int i = idx[k];
        if (i > last) {
            out(times(i), k == 0 || k == 3 ? values(i) : val[k]);
            last = i;
        }
    }
}

// The pixel columns of the window that hold points: [first, end) of the points inside
// the window, and per non-empty column the index of its first point (the next entry, or
// end, closes it). Shared by the four series of a signal (they have the same times).
struct ColumnRuns
{
    int n = 0, first = 0, end = 0;
    std::vector<int32_t> starts;
};

template <class T, class Col>
void columnRuns(const T &times, int n, const Col &col, ColumnRuns &runs)
{
    runs.n = n;
    runs.starts.clear();
    runs.first = runs.end = 0;
    const int width = col.count();
    if (n <= 0 || width <= 0)
        return;
    runs.first = firstIndexOfColumn(times, 0, n, 0, col);
    runs.end = firstIndexOfColumn(times, runs.first, n, width, col);
    const int end = runs.end;
    // The next column starts about as many points on as the last one had: looked for
    // there first, then galloping away from the guess and bisecting. Samples at a
    // steady rate need two reads per column, side by side.
    int guess = std::max(1, (end - runs.first) / width);
    int a = runs.first;
    while (a < end) {
        runs.starts.push_back(a);
        const int c = col(times(a));
        auto beyond = [&](int j) { return j >= end || col(times(j)) > c; };
        // The answer is the first index in [l, h] that is beyond column c; h is beyond.
        int l = a + 1, h = end;
        const int g = std::min(a + guess, end);
        if (beyond(g)) {
            h = g;
            for (int step = 1; g - step > a; step *= 2) {
                if (!beyond(g - step)) {
                    l = g - step + 1;
                    break;
                }
                h = g - step;
            }
        } else {
            l = g + 1;
            for (int step = 1; g + step < end; step *= 2) {
                if (beyond(g + step)) {
                    h = g + step;
                    break;
                }
                l = g + step + 1;
            }
        }
        while (l < h) {
            const int mid = l + (h - l) / 2;
            if (beyond(mid))
                h = mid;
            else
                l = mid + 1;
        }
        guess = std::max(1, l - a);
        a = l;
    }
}

template <class T, class V, class Out>
void decimateRuns(const T &times, const V &values, const MinMaxPyramid &pyramid, const ColumnRuns &runs, Out &&out)
{
    const int n = runs.n;
    if (n <= 0)
        return;
    const std::vector<int32_t> &gaps = pyramid.gaps();
    const double nan = std::nan("");
    if (runs.first > 0)
        out(times(runs.first - 1), values(runs.first - 1));
    size_t g = size_t(std::lower_bound(gaps.begin(), gaps.end(), runs.first) - gaps.begin());
    for (size_t r = 0; r < runs.starts.size(); ++r) {
        const int a = runs.starts[r];
        const int b = r + 1 < runs.starts.size() ? runs.starts[r + 1] : runs.end;
        int s = a;
        while (g < gaps.size() && gaps[g] < b) {
            emitRun(times, values, pyramid, s, gaps[g], out);
            out(times(gaps[g]), nan);
            s = gaps[g] + 1;
            ++g;
        }
        emitRun(times, values, pyramid, s, b, out);
    }
    if (runs.end < n)
        out(times(runs.end), values(runs.end));
}

template <class T, class V, class Out>
void decimate(const T &times, const V &values, const MinMaxPyramid &pyramid, int n, double lo, double hi,
              int width, Out &&out)
{
    if (n <= 0 || !(hi > lo) || width <= 0)
        return;
    ColumnRuns runs;
    columnRuns(times, n, LinearColumns{lo, hi, width}, runs);
    decimateRuns(times, values, pyramid, runs, out);
}

} // namespace decimation
