// modal_boxes: answers the modal boxes and dialogs that a test's action opens, from inside their own loops.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QFileDialog;
class QWidget;

// A modal box or dialog seen while an action ran.
struct SeenBox
{
    QString kind; // class name: "QMessageBox", "QFileDialog", ...
    QString title;
    QString text; // a message box's text
    QString informative; // and its informative text, the line under it
    Qt::TextFormat textFormat = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    QMessageBox::StandardButtons buttons;
    bool okIsDefault = false;
};

// While it lives, every modal widget that becomes active is recorded and answered: a message
// box with OK (else it is rejected), any other dialog rejected (a file dialog cancelled).
class ModalAnswerer
{
public:
    // `whileOpen` runs while the box is still open, so that a test can look at the window then.
    explicit ModalAnswerer(std::function<void(const SeenBox&)> whileOpen = {});
    ~ModalAnswerer();
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

    const QList<SeenBox>& seen() const { return boxes; }

private:
    void answer();

    QTimer watcher;
    QList<SeenBox> boxes;
    std::function<void(const SeenBox&)> whileOpen;
};

// Runs `action` and answers every modal box it opens; the boxes in the order they opened.
QList<SeenBox> withBoxes(const std::function<void()>& action);

// While it lives, `step` is called every few milliseconds with the open file dialog, to look at it, point it to a
// folder, give it names and close it. A dialog still open far longer than any answer takes is rejected, so that the
// checks after the action fail instead of waiting.
class FileDialogAnswerer
{
public:
    explicit FileDialogAnswerer(std::function<void(QFileDialog*)> step);
    FileDialogAnswerer(const FileDialogAnswerer&) = delete;
    FileDialogAnswerer& operator=(const FileDialogAnswerer&) = delete;

private:
    void answer();

    QTimer watcher;
    QPointer<QFileDialog> current;
    int ticks = 0;
    std::function<void(QFileDialog*)> step;
};
