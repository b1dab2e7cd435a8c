// piliang/time_left (批量): how long a batch run may still take, from the times of its last files.
#include "maingui/piliang/time_left.h"

#include <algorithm>

namespace piliang {

namespace {

constexpr qint64 kMsPerSecond = 1000;
constexpr qint64 kSecondsPerMinute = 60;
constexpr qint64 kSecondsPerHour = 3600;

} // namespace

std::optional<qint64> timeLeftMs(const QVector<qint64>& fileMs, int filesLeft)
{
    if (fileMs.size() < 2 || filesLeft <= 0)
        return std::nullopt;
    const int first = std::max(1, int(fileMs.size()) - kTimeLeftWindow);
    qint64 sum = 0;
    for (int i = first; i < fileMs.size(); ++i)
        sum += fileMs.at(i);
    const int counted = int(fileMs.size()) - first;
    // Rounded to the nearest ms: the sum of many files' shares must not drift.
    return (sum * filesLeft + counted / 2) / counted;
}

QString timeLeftText(qint64 ms)
{
    const qint64 seconds = (std::max<qint64>(ms, 0) + kMsPerSecond / 2) / kMsPerSecond;
    const qint64 hours = seconds / kSecondsPerHour;
    const qint64 minutes = seconds % kSecondsPerHour / kSecondsPerMinute;
    const QString minutesAndSeconds = QStringLiteral("%1:%2")
                                          .arg(minutes, 2, 10, QLatin1Char('0'))
                                          .arg(seconds % kSecondsPerMinute, 2, 10, QLatin1Char('0'));
    if (hours > 0)
        return QStringLiteral("剩余约 %1:%2").arg(hours).arg(minutesAndSeconds);
    return QStringLiteral("剩余约 ") + minutesAndSeconds;
}

} // namespace piliang
