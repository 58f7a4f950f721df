#pragma once

// A console reporter that also keeps the CPU time of every benchmark run (CPU time: the
// machine may be shared, wall time would count other programs), for the ratios the
// benchmark programs print at the end.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class CpuTimeReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // a / b of two benchmarks' CPU times, 0 when either is missing.
    double ratio(const std::string &a, const std::string &b) const
    {
        const auto x = times.find(a), y = times.find(b);
        return x != times.end() && y != times.end() && y->second > 0 ? x->second / y->second : 0;
    }
    std::map<std::string, double> times;
};
