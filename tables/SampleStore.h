#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

// The sample store of the trend chart engine and the numeric table window: the samples
// of one loaded table, kept once and read by both windows.
//
//   SampleStore store;
//   store.reset(columns);                     // one SampleSeries per table column
//   store.addPoint(column, flags, value, average, maximum, minimum, time);
//   const TimeIndex &t = store.timeIndex();   // every distinct sample time, ascending
//   const SampleSeries &s = store.column(c);
//   int i = s.exactIndex(t.at(row));          // -1: the column has no point at that time
//   double v = s.value(SampleSeries::Val, i);
//
// Times are date-time values: days since 30 December 1899 00:00, the fraction being the
// time of day (what the 211 message carries and vantatime::asDateTime gives).
//
// Every column holds four series (minimum, maximum, average, value) over one shared
// time array: point i of the column is (time(i), min(i), max(i), avg(i), val(i)). A
// null point (one that breaks the line: the sample's time was marked invalid) has NaN
// in all four. Points are kept in ascending time order; samples normally arrive in
// time order and are appended at the end in O(1); a sample with an earlier time is
// inserted at its place (O(n) for that sample). Lookups by time are binary searches,
// O(log n).
//
// The time index holds each distinct sample time once over all columns: it is the row
// list of the numeric table window's every-sample grid.
//
// Memory: five doubles per point in fixed-size chunks of 8192 (no reallocation, so no
// peak of twice the size while growing) plus 8 bytes per distinct time: 40.5 bytes per
// sample for a table of 16 signals sampled at the same moments, about 47 with the
// unused end of the last chunks (30 days of 16 signals at one-minute steps).
//
// Not thread-safe; everything runs on the user-interface thread. One exception: the
// points already stored may be read from another thread while appending goes on
// (appending never moves them); whatever moves or frees them calls beforeRewrite first.

// A growable array of fixed-size chunks: random access in O(1), appending never moves
// what is stored.
template <typename T>
class ChunkedArray
{
public:
    static constexpr int ChunkBits = 13;
    static constexpr int ChunkSize = 1 << ChunkBits;   // 8192 elements

    ChunkedArray() = default;
    ChunkedArray(ChunkedArray &&other) noexcept { *this = std::move(other); }
    ChunkedArray &operator=(ChunkedArray &&other) noexcept
    {
        m_chunks = std::move(other.m_chunks);
        m_size = std::exchange(other.m_size, 0);
        m_tail = std::exchange(other.m_tail, nullptr);
        m_end = std::exchange(other.m_end, nullptr);
        other.m_chunks.clear();
        return *this;
    }

    int size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const T &operator[](int i) const { return m_chunks[size_t(i) >> ChunkBits][i & (ChunkSize - 1)]; }
    T &operator[](int i) { return m_chunks[size_t(i) >> ChunkBits][i & (ChunkSize - 1)]; }
    const T &back() const { return m_tail[-1]; }
    // Element i and how many elements follow it in the same chunk (i itself included).
    const T *span(int i, int &count) const
    {
        count = std::min(ChunkSize - (i & (ChunkSize - 1)), m_size - i);
        return &(*this)[i];
    }

    // Appending writes through the end of the last chunk: samples arrive by the
    // million when a long table loads.
    void push_back(const T &v)
    {
        if (m_tail == m_end) [[unlikely]]
            grow();
        *m_tail++ = v;
        ++m_size;
    }
    // Inserts before position pos (0..size), shifting the rest one place up.
    void insert(int pos, const T &v)
    {
        push_back(v);
        for (int i = m_size - 1; i > pos; --i)
            (*this)[i] = (*this)[i - 1];
        (*this)[pos] = v;
    }
    // Removes the first n elements.
    void removeFirst(int n)
    {
        if (n <= 0)
            return;
        if (n >= m_size) {
            clear();
            return;
        }
        for (int i = n; i < m_size; ++i)
            (*this)[i - n] = (*this)[i];
        m_size -= n;
        m_chunks.resize((size_t(m_size) + ChunkSize - 1) >> ChunkBits);
        T *last = m_chunks.back().get();
        m_tail = last + ((m_size - 1) & (ChunkSize - 1)) + 1;
        m_end = last + ChunkSize;
    }
    void clear()
    {
        m_chunks.clear();
        m_size = 0;
        m_tail = m_end = nullptr;
    }
    size_t memoryBytes() const { return m_chunks.size() * ChunkSize * sizeof(T) + m_chunks.capacity() * sizeof(void *); }

private:
    // A new chunk at the end (kept out of line: it happens once in 8192 appends).
    [[gnu::noinline]] void grow()
    {
        m_chunks.emplace_back(new T[ChunkSize]);
        m_tail = m_chunks.back().get();
        m_end = m_tail + ChunkSize;
    }

    std::vector<std::unique_ptr<T[]>> m_chunks;
    int m_size = 0;
    T *m_tail = nullptr;   // after the last element (in the last chunk)
    T *m_end = nullptr;    // the end of the last chunk
};

// Binary searches over an ascending array of times.
namespace samplesearch {
// The index of the first element not below t (size when none).
template <typename A>
int lowerBound(const A &times, double t)
{
    int lo = 0, hi = times.size();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (times[mid] < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}
// The index of the first element above t (size when none).
template <typename A>
int upperBound(const A &times, double t)
{
    int lo = 0, hi = times.size();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (times[mid] <= t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}
} // namespace samplesearch

// One table column's points: a time and the four values per point.
class SampleSeries
{
public:
    enum Kind { Min = 0, Max = 1, Avg = 2, Val = 3 };

    int size() const { return m_times.size(); }
    bool empty() const { return m_times.empty(); }
    double time(int i) const { return m_times[i]; }
    double lastTime() const { return m_times.back(); }
    double value(Kind kind, int i) const { return m_values[kind][i]; }
    // Value i of a kind and how many values follow it in memory (i itself included; a
    // whole block of 16 at least when i starts one and the series holds it).
    const double *values(Kind kind, int i, int &count) const { return m_values[kind].span(i, count); }
    bool isNull(int i) const { return std::isnan(m_values[Val][i]) && std::isnan(m_values[Avg][i]); }

    // The index of the (first) point at exactly t, -1 when there is none.
    int exactIndex(double t) const
    {
        const int i = samplesearch::lowerBound(m_times, t);
        return i < size() && m_times[i] == t ? i : -1;
    }
    // The last point at or before t, -1 when t is before every point.
    int floorIndex(double t) const { return samplesearch::upperBound(m_times, t) - 1; }

    size_t memoryBytes() const;
    // Counts changes other than appending at the end (an insertion before the last
    // point, a removal, clearing): a reader that follows the series by its size knows
    // from a new revision that it has to start again.
    quint64 revision() const { return m_revision; }

private:
    friend class SampleStore;
    // Inserts after any point with the same time; returns the index used. Appending at
    // the end (the usual case) is inline.
    int insert(double t, double min, double max, double avg, double val)
    {
        if (m_times.empty() || m_times.back() <= t) [[likely]] {
            m_times.push_back(t);
            m_values[Min].push_back(min);
            m_values[Max].push_back(max);
            m_values[Avg].push_back(avg);
            m_values[Val].push_back(val);
            return size() - 1;
        }
        return insertBefore(t, min, max, avg, val);
    }
    int insertBefore(double t, double min, double max, double avg, double val);
    void removeBefore(double t);
    void clear();

    ChunkedArray<double> m_times;
    ChunkedArray<double> m_values[4];
    quint64 m_revision = 0;
};

// Every distinct sample time of all columns, ascending.
class TimeIndex
{
public:
    int size() const { return m_times.size(); }
    bool empty() const { return m_times.empty(); }
    double at(int i) const { return m_times[i]; }
    double first() const { return m_times.empty() ? 0 : m_times[0]; }
    double last() const { return m_times.empty() ? 0 : m_times.back(); }
    bool contains(double t) const
    {
        const int i = samplesearch::lowerBound(m_times, t);
        return i < size() && m_times[i] == t;
    }
    // The last time at or before t, -1 when t is before all.
    int floorIndex(double t) const { return samplesearch::upperBound(m_times, t) - 1; }
    size_t memoryBytes() const { return m_times.memoryBytes(); }

private:
    friend class SampleStore;
    // Adds t when it is not there yet. The newest moment (every column of a table
    // sampled together) is the inline case.
    void add(double t)
    {
        if (!m_times.empty()) [[likely]] {
            const double last = m_times.back();
            if (last == t)
                return;
            if (last < t) {
                m_times.push_back(t);
                return;
            }
            addEarlier(t);
            return;
        }
        m_times.push_back(t);
    }
    void addEarlier(double t);
    void removeBefore(double t);
    void clear() { m_times.clear(); }

    ChunkedArray<double> m_times;
};

class SampleStore
{
public:
    // Sample flags of addPoint.
    enum Flag {
        AcceptDuplicate = 1,   // add even if the time exists
        NullPoint = 2,         // a gap: the line breaks here
        RealtimeDedup = 4,     // drop a repeat of the value within 30 s of the point before
        Force = 8,             // keep whatever the de-duplication says
    };
    enum class Result {
        Duplicate,   // the time exists already: ignored, nothing counted
        Dropped,     // counted, but not kept (realtime de-duplication)
        Added,
    };

    // Empties the store and makes it hold `columns` columns.
    void reset(int columns);
    int columnCount() const { return int(m_columns.size()); }
    const SampleSeries &column(int c) const { return m_columns[size_t(c)]; }
    const TimeIndex &timeIndex() const { return m_index; }

    // One sample of column c. A time that is not a finite number cannot be placed and
    // is dropped (Result::Duplicate: nothing counted). Maximum, minimum and average all
    // equal and different from the value: all three take the value.
    Result addPoint(int c, int flags, double value, double average, double maximum, double minimum, double time);

    // Deletes every sample and the time index; the columns stay.
    void clear();
    // Deletes every point older than t from every column and from the time index.
    void removeBefore(double t);

    // Points accepted since the last clear (including realtime drops).
    qint64 sampleCount() const { return m_sampleCount; }
    // Points stored (over all columns).
    qint64 pointCount() const;
    double firstSampleTime() const { return m_index.first(); }
    double lastSampleTime() const { return m_index.last(); }
    double sampleTimeAt(int i) const { return m_index.at(i); }

    // What the samples occupy.
    size_t memoryBytes() const;

    // Called before any change that moves or frees stored points (an insertion before a
    // column's newest point, a removal, clearing, a reset): a reader of stored blocks on
    // another thread is waited for here. Appending never moves what is stored.
    std::function<void()> beforeRewrite;

private:
    void rewriting()
    {
        if (beforeRewrite)
            beforeRewrite();
    }

    std::vector<SampleSeries> m_columns;
    TimeIndex m_index;
    qint64 m_sampleCount = 0;
};

// Inline: a long table loads millions of samples through here.
inline SampleStore::Result SampleStore::addPoint(int c, int flags, double value, double average, double maximum,
                                                 double minimum, double time)
{
    if (c < 0 || c >= columnCount() || !std::isfinite(time))
        return Result::Duplicate;
    SampleSeries &s = m_columns[size_t(c)];
    // Samples arrive in time order: a time after the newest point cannot be there yet.
    const bool newest = s.empty() || s.lastTime() < time;
    if (!newest && !(flags & (AcceptDuplicate | Force)) && s.exactIndex(time) >= 0)
        return Result::Duplicate;
    ++m_sampleCount;

    if ((flags & RealtimeDedup) && s.size() > 1) {
        const int before = s.size() - 2;
        if (time < s.time(before) + 30.0 / 86400.0 && !(flags & Force) && value == s.value(SampleSeries::Val, before))
            return Result::Dropped;
    }

    if (!newest && time < s.lastTime())
        rewriting();   // an insertion before the newest point moves the later ones
    if (flags & NullPoint) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        s.insert(time, nan, nan, nan, nan);
    } else {
        if (maximum == minimum && minimum == average && value != average)
            maximum = minimum = average = value;
        s.insert(time, minimum, maximum, average, value);
    }
    m_index.add(time);
    return Result::Added;
}
