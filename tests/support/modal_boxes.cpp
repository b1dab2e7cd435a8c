// modal_boxes: answers the modal boxes and dialogs that a test's action opens, from inside their own loops.
#include "support/modal_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QPushButton>

namespace {

constexpr int kFileDialogTickMs = 10;
// Far above what a dialog takes to list a folder and take its answer, also in a sanitized build on a loaded machine.
constexpr int kFileDialogMaxTicks = 3000;

} // namespace

ModalAnswerer::ModalAnswerer(std::function<void(const SeenBox&)> whileOpen)
    : whileOpen(std::move(whileOpen))
{
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, &watcher, [this] { answer(); });
    watcher.start();
}

ModalAnswerer::~ModalAnswerer()
{
    watcher.stop();
}

void ModalAnswerer::answer()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    SeenBox s;
    s.kind = QString::fromLatin1(modal->metaObject()->className());
    s.title = modal->windowTitle();
    s.parent = modal->parentWidget();
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box) {
        s.text = box->text();
        s.informative = box->informativeText();
        s.textFormat = box->textFormat();
        s.icon = box->icon();
        s.buttons = box->standardButtons();
        s.okIsDefault = box->defaultButton() && box->defaultButton() == box->button(QMessageBox::Ok);
    }
    boxes.append(s);
    if (whileOpen)
        whileOpen(s);
    if (box && box->button(QMessageBox::Ok))
        box->button(QMessageBox::Ok)->click();
    else if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

QList<SeenBox> withBoxes(const std::function<void()>& action)
{
    ModalAnswerer answerer;
    action();
    return answerer.seen();
}

FileDialogAnswerer::FileDialogAnswerer(std::function<void(QFileDialog*)> step)
    : step(std::move(step))
{
    watcher.setInterval(kFileDialogTickMs);
    QObject::connect(&watcher, &QTimer::timeout, &watcher, [this] { answer(); });
    watcher.start();
}

void FileDialogAnswerer::answer()
{
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog)
        return;
    if (dialog != current) {
        current = dialog;
        ticks = 0;
    }
    if (++ticks > kFileDialogMaxTicks) {
        dialog->reject();
        return;
    }
    step(dialog);
}
