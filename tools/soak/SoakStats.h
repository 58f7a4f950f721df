/*
 * Summarises millisecond samples two ways. Percentiles sorts its own copy of every sample and
 * picks nearest-rank values. LatenessHistogram counts values into fixed 0.1 ms bins up to 10 s and
 * finds a quantile by walking the bins.
 */
#pragma once

#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

// Order statistics of a run's samples (milliseconds).
struct Percentiles
{
    size_t count = 0;
    double median = 0, p99 = 0, worst = 0;

    static Percentiles of(std::vector<double> v)
    {
        Percentiles p;
        p.count = v.size();
        if (v.empty())
            return p;
        std::sort(v.begin(), v.end());
        // Nearest rank. With 200 samples, q 0.99 gives ceil(198) - 1 = 197, the 198th smallest.
        // The min keeps the index in range.
        const auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(std::ceil(q * double(v.size())) - 1))]; };
        p.median = at(0.5);
        p.p99 = at(0.99);
        p.worst = v.back();
        return p;
    }
    QString text() const
    {
        return QStringLiteral("median %1 ms, p99 %2 ms, worst %3 ms (%4 samples)")
            .arg(median, 0, 'f', 1).arg(p99, 0, 'f', 1).arg(worst, 0, 'f', 1).arg(count);
    }
};

// A histogram of 0.1 ms bins for millions of samples in fixed memory (event-loop lateness).
class LatenessHistogram
{
public:
    void add(double ms)
    {
        // Negatives go to bin 0 and anything over 10 s goes to the last bin, but m_worst keeps the
        // true value.
        const size_t bin = size_t(std::clamp(ms, 0.0, MaxMs) * 10.0);
        ++m_bins[std::min(bin, m_bins.size() - 1)];
        ++m_count;
        m_worst = std::max(m_worst, ms);
    }
    size_t count() const { return m_count; }
    double worst() const { return m_worst; }
    double quantile(double q) const
    {
        if (!m_count)
            return 0;
        const size_t want = size_t(std::ceil(q * double(m_count)));
        size_t seen = 0;
        for (size_t i = 0; i < m_bins.size(); ++i) {
            seen += m_bins[i];
            if (seen >= want)
                return double(i + 1) / 10.0;
        }
        return MaxMs;
    }

private:
    static constexpr double MaxMs = 10000.0;
    std::vector<size_t> m_bins = std::vector<size_t>(size_t(MaxMs * 10) + 1);
    size_t m_count = 0;
    double m_worst = 0;
};
