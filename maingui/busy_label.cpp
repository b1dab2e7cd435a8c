// busy_label: the label that plays an animation over a start button while its operation runs.
#include "maingui/busy_label.h"

#include <QLabel>
#include <QMovie>

#include <utility>

namespace {

// The busy animation of the pages; the sign-in window has one of its own.
const QString kPageAnimation = QStringLiteral("imgs/load.gif");

} // namespace

QLabel* showBusyLabel(QWidget* parent, const QRect& geometry, const QString& objectName, const QString& animation)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setGeometry(geometry);
    auto* movie = new QMovie(animation, QByteArray(), label);
    label->setMovie(movie);
    label->show();
    movie->start();
    return label;
}

BusyLabels::BusyLabels(QWidget* page, const QRect& geometry, QString objectName)
    : page(page)
    , geometry(geometry)
    , objectName(std::move(objectName))
{ }

void BusyLabels::show(const QObject* worker)
{
    QLabel* label = showBusyLabel(page, geometry, objectName, kPageAnimation);
    gif = label->movie();
    labels[worker] = label;
}

bool BusyLabels::remove(const QObject* worker)
{
    const auto found = labels.find(worker);
    if (found == labels.end())
        return false;
    const QPointer<QLabel> label = found->second;
    labels.erase(found);
    if (label && label->movie())
        label->movie()->stop();
    delete label.data();
    return true;
}

bool BusyLabels::has(const QObject* worker) const
{
    return labels.find(worker) != labels.end();
}

void BusyLabels::clear()
{
    for (auto& [worker, label] : labels) {
        Q_UNUSED(worker)
        delete label.data();
    }
    labels.clear();
}
