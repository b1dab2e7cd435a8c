// main_gui: the main window `Myui`, its navigation and the handlers of its pages.
#pragma once

#include "function/get_data.h"
#include "maingui/frameless.h"

#include <QString>
#include <QWidget>

#include <memory>

class Ui_MainWindow;

class Myui : public QWidget
{
    Q_OBJECT
public:
    explicit Myui(QWidget* parent = nullptr);
    ~Myui() override;

    // Sign-in state, filled by the sign-in window before the window is shown.
    QString username;
    DataPtr session;
    std::unique_ptr<Ui_MainWindow> ui;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    WindowDrag drag;
};
