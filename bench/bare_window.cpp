// bare_window: the yardstick of the start-up benchmark, a plain Qt Widgets program that shows one frameless
// 525 x 314 window with four widgets (the size of the sign-in window) and nothing else.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.resize(525, 314);
    auto* title = new QLabel(QStringLiteral("用户登录"), &window);
    title->setGeometry(160, 50, 201, 21);
    auto* name = new QLineEdit(&window);
    name->setGeometry(160, 100, 201, 20);
    auto* password = new QLineEdit(&window);
    password->setEchoMode(QLineEdit::Password);
    password->setGeometry(160, 150, 201, 20);
    auto* button = new QPushButton(QStringLiteral("登录"), &window);
    button->setGeometry(210, 200, 101, 23);
    window.show();
    return app.exec();
}
