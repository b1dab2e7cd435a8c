// bench_common: what the benchmarks share for reporting their figures.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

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

// The tick of the stall meter, and the longest gap between two ticks that a window may show.
constexpr int kStallTickMs = 10;
constexpr qint64 kMaxStallMs = 50;

// A 10 ms timer on this (the window's) thread: the longest interval between two of its ticks is how long the
// thread was kept from its events.
class StallMeter
{
public:
    StallMeter()
    {
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(kStallTickMs);
        QObject::connect(
            &ticker, &QTimer::timeout, &ticker, [this] { longest = std::max(longest, sinceTick.restart()); });
        sinceTick.start();
        ticker.start();
    }
    qint64 stop()
    {
        ticker.stop();
        return longest;
    }

private:
    QTimer ticker;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
};
