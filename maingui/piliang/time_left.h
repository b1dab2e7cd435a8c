// piliang/time_left (批量): how long a batch run may still take, from the times of its last files.
#pragma once

#include <QString>
#include <QVector>

#include <optional>

namespace piliang {

// The files' times (ms, in the order they were done) that an estimate looks at: the last ones only, so that it
// follows a service that speeds up or slows down.
constexpr int kTimeLeftWindow = 10;

// The time the `filesLeft` files may take, from the average of the last files' times; the first file's time is
// left out (it also pays for the connection, and a first slow file would skew every later estimate). Nothing
// before two files are done, or when none is left.
std::optional<qint64> timeLeftMs(const QVector<qint64>& fileMs, int filesLeft);

// "剩余约 mm:ss", or "剩余约 h:mm:ss" from an hour on, to the nearest second.
QString timeLeftText(qint64 ms);

} // namespace piliang
