// busy_label: the label that plays an animation over a start button while its operation runs.
#pragma once

#include <QMovie>
#include <QPointer>
#include <QRect>
#include <QString>

#include <map>

class QLabel;
class QObject;
class QWidget;

// A new label on `parent` at `geometry`, shown, playing `animation` (a file under imgs/); the animation belongs to
// the label and goes with it. A missing file leaves the label empty.
QLabel* showBusyLabel(QWidget* parent, const QRect& geometry, const QString& objectName, const QString& animation);

// The busy labels of a page, one per request or run, so that overlapping ones (a second start from the keyboard)
// each remove only their own.
class BusyLabels
{
public:
    BusyLabels(QWidget* page, const QRect& geometry, QString objectName);

    void show(const QObject* worker);
    // Stops and deletes the label of `worker`; false when the worker has none (any more).
    bool remove(const QObject* worker);
    bool has(const QObject* worker) const;
    // Every label goes, for a close.
    void clear();

    // The animation of the latest label.
    QPointer<QMovie> gif;

private:
    QWidget* const page;
    const QRect geometry;
    const QString objectName;
    std::map<const QObject*, QPointer<QLabel>> labels;
};
