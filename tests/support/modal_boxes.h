// modal_boxes: answers the modal boxes and dialogs that a test's action opens, from inside their own loops.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <functional>

class QWidget;

// A modal box or dialog seen while an action ran.
struct SeenBox
{
    QString kind; // class name: "QMessageBox", "QFileDialog", ...
    QString title;
    QString text; // a message box's text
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
