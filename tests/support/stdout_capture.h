// StdoutCapture: collects what the code under test writes to standard output.
#pragma once

#include <QByteArray>
#include <QTemporaryFile>

class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    // Everything written since construction (stdout stays redirected until destruction).
    QByteArray text();

private:
    QTemporaryFile file;
    int saved = -1;
};
