#include "tables/SampleStore.h"

#include <limits>

namespace {
constexpr double kSecond = 1.0 / 86400.0;
}

size_t SampleSeries::memoryBytes() const
{
    size_t bytes = m_times.memoryBytes();
    for (const auto &v : m_values)
        bytes += v.memoryBytes();
    return bytes;
}

int SampleSeries::insert(double t, double min, double max, double avg, double val)
{
    if (m_times.empty() || m_times.back() <= t) {
        m_times.push_back(t);
        m_values[Min].push_back(min);
        m_values[Max].push_back(max);
        m_values[Avg].push_back(avg);
        m_values[Val].push_back(val);
        return size() - 1;
    }
    const int at = samplesearch::upperBound(m_times, t);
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
    const int n = samplesearch::lowerBound(m_times, t);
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

void TimeIndex::add(double t)
{
    if (m_times.empty() || m_times.back() < t) {
        m_times.push_back(t);
        return;
    }
    if (m_times.back() == t)   // the other columns of the newest moment
        return;
    const int at = samplesearch::lowerBound(m_times, t);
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
    m_columns.clear();
    m_columns.resize(size_t(qMax(columns, 0)));
    m_index.clear();
    m_sampleCount = 0;
}

SampleStore::Result SampleStore::addPoint(int c, int flags, double value, double average, double maximum,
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
        if (time < s.time(before) + 30 * kSecond && !(flags & Force) && value == s.value(SampleSeries::Val, before))
            return Result::Dropped;
    }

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

void SampleStore::clear()
{
    for (SampleSeries &s : m_columns)
        s.clear();
    m_index.clear();
    m_sampleCount = 0;
}

void SampleStore::removeBefore(double t)
{
    for (SampleSeries &s : m_columns)
        s.removeBefore(t);
    m_index.removeBefore(t);
}

qint64 SampleStore::pointCount() const
{
    qint64 n = 0;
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
