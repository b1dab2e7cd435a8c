// bench_common: what the benchmarks share for reporting their figures.
#pragma once

#include <algorithm>
#include <vector>

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}
