// bench_common: what the benchmarks share for reporting their figures.
#pragma once

#include <algorithm>
#include <vector>

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median of the ratios of values measured side by side (round i of each), so that the machine's slow drift
// between rounds cancels out of each ratio.
inline double pairedRatio(const std::vector<double>& measured, const std::vector<double>& yardstick)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < measured.size() && i < yardstick.size(); ++i)
        ratios.push_back(measured[i] / yardstick[i]);
    return median(ratios);
}

inline const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}
