// account/settings_dialog (设置): the dialog of the values a user brings from a browser: the two search cookies,
// what the browser's search request carried, and the request time limit.
#pragma once

#include <QDialog>
#include <QHash>
#include <QString>

class QLabel;
class QLineEdit;

class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent);

    // Checks every field as its variable is checked; when all are sound, keeps them (the cookies in the credential
    // store only, the rest in the application data folder) and closes. Otherwise each wrong field shows its reason
    // beside it and nothing is kept.
    void save();

private:
    struct Field
    {
        QLineEdit* edit = nullptr;
        QLabel* problem = nullptr;
        QString shown; // as the dialog opened with it
    };
    QHash<QString, Field> fields;
};
