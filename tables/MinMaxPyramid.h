#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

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
    template <class V>
    void update(const V &values, int n)
    {
        if (m_dirty || n < m_size) {
            m_levels.clear();
            m_gaps.clear();
            m_size = 0;
            m_dirty = false;
        }
        for (int i = m_size; i < n; ++i)
            if (!std::isfinite(values(i)))
                m_gaps.push_back(i);
        if (m_levels.empty())
            m_levels.emplace_back();
        // Level 0: complete blocks of raw values.
        std::vector<Node> &l0 = m_levels[0];
        for (int b = int(l0.size()); (b + 1) * LeafSize <= n; ++b)
            l0.push_back(scan(values, b * LeafSize, (b + 1) * LeafSize));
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

// The points of one series that a plot of the time window lo..hi, `width` pixel columns
// wide, needs to draw exactly what all points would draw: per pixel column the first,
// the smallest, the largest and the last point of every run between gaps (in time
// order), every gap as one point with a NaN value, plus the last point before the
// window and the first after it so that lines leave the plot at the right place.
//
// The pixel column of time t is floor((t - lo) / (hi - lo) * width); times outside the
// window fall in no column. `times(i)` ascending, `values(i)`, n points; `out(t, v)`
// receives the points in ascending time.
namespace decimation {

inline int columnOf(double t, double lo, double hi, int width)
{
    return int(std::floor((t - lo) / (hi - lo) * width));
}

// The first index whose column is at least c (n when none), searching a..n.
template <class T>
int firstIndexOfColumn(const T &times, int a, int n, int c, double lo, double hi, int width)
{
    int h = n;
    while (a < h) {
        const int mid = a + (h - a) / 2;
        if (columnOf(times(mid), lo, hi, width) < c)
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
    const MinMaxPyramid::Node r = pyramid.range(values, a, b);
    int idx[4] = {a, r.min, r.max, b - 1};
    if (idx[1] > idx[2])
        std::swap(idx[1], idx[2]);
    int last = -1;
    for (int i : idx)
        if (i > last) {
            out(times(i), values(i));
            last = i;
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

template <class T>
void columnRuns(const T &times, int n, double lo, double hi, int width, ColumnRuns &runs)
{
    runs.n = n;
    runs.starts.clear();
    runs.first = runs.end = 0;
    if (n <= 0 || !(hi > lo) || width <= 0)
        return;
    runs.first = firstIndexOfColumn(times, 0, n, 0, lo, hi, width);
    runs.end = firstIndexOfColumn(times, runs.first, n, width, lo, hi, width);
    int a = runs.first;
    while (a < runs.end) {
        runs.starts.push_back(a);
        const int c = columnOf(times(a), lo, hi, width);
        // Gallop from a, then bisect: cheap for a few points per column, log for many.
        int step = 1, h = a + 1;
        while (h < runs.end && columnOf(times(h), lo, hi, width) <= c) {
            a = h;
            step *= 2;
            h = std::min(a + step, runs.end);
        }
        a = firstIndexOfColumn(times, a + 1, h, c + 1, lo, hi, width);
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
    columnRuns(times, n, lo, hi, width, runs);
    decimateRuns(times, values, pyramid, runs, out);
}

} // namespace decimation
