/*
 * Holds the out-of-line slow paths of the sample store: inserting or removing inside a column's
 * chunked arrays, plus the store-wide reset, clear, trim and size totals. A column keeps its time
 * array and four value arrays in step, so each insertion or removal applies one index or count to
 * all five. The store-level changes that can move or free stored points call rewriting() before
 * touching any column.
 */
#include "tables/SampleStore.h"

#include <limits>

size_t SampleSeries::memoryBytes() const
{
    size_t bytes = m_times.memoryBytes();
    for (const auto &v : m_values)
        bytes += v.memoryBytes();
    return bytes;
}

int SampleSeries::insertBefore(double t, double min, double max, double avg, double val)
{
    // upperBound puts the new point after any point with the same time, e.g. times 1, 2, 2, 5 and
    // t = 2 give index 3.
    const int at = samplesearch::upperBound(m_times, t);
    // Any insertion here shifts later points, so readers following by size must restart.
    ++m_revision;
    m_times.insert(at, t);
    m_values[Min].insert(at, min);
    m_values[Max].insert(at, max);
    m_values[Avg].insert(at, avg);
    m_values[Val].insert(at, val);
    return at;
}

void SampleSeries::removeBefore(double t)
{
    // lowerBound counts the points strictly before t; a point exactly at t stays, e.g. times 1, 2,
    // 3 and t = 2 remove one.
    const int n = samplesearch::lowerBound(m_times, t);
    // The revision changes only when something is really removed.
    if (n > 0)
        ++m_revision;
    m_times.removeFirst(n);
    for (auto &v : m_values)
        v.removeFirst(n);
}

void SampleSeries::clear()
{
    ++m_revision;
    m_times.clear();
    for (auto &v : m_values)
        v.clear();
}

void TimeIndex::addEarlier(double t)
{
    const int at = samplesearch::lowerBound(m_times, t);
    // The index holds each distinct time once, so an existing time is not added again.
    if (at < size() && m_times[at] == t)
        return;
    m_times.insert(at, t);
}

void TimeIndex::removeBefore(double t)
{
    m_times.removeFirst(samplesearch::lowerBound(m_times, t));
}

void SampleStore::reset(int columns)
{
    rewriting();
    m_columns.clear();
    // A negative count gives zero columns.
    m_columns.resize(size_t(qMax(columns, 0)));
    m_index.clear();
    m_sampleCount = 0;
}

void SampleStore::clear()
{
    rewriting();
    for (SampleSeries &s : m_columns)
        s.clear();
    m_index.clear();
    m_sampleCount = 0;
}

void SampleStore::removeBefore(double t)
{
    rewriting();
    for (SampleSeries &s : m_columns)
        s.removeBefore(t);
    // The index is trimmed with the same bound, so no row remains older than every kept point.
    m_index.removeBefore(t);
}

qint64 SampleStore::pointCount() const
{
    qint64 n = 0;
    // Counts stored points, null ones included; dropped samples are counted only in m_sampleCount.
    for (const SampleSeries &s : m_columns)
        n += s.size();
    return n;
}

size_t SampleStore::memoryBytes() const
{
    size_t bytes = m_index.memoryBytes();
    for (const SampleSeries &s : m_columns)
        bytes += s.memoryBytes();
    return bytes;
}
