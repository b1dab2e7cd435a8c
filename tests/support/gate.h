// Gate: holds scripted server answers until the test opens it, so that a test can act while requests are pending.
#pragma once

#include <atomic>

class Gate
{
public:
    // On a server thread: counts the request as waiting, then blocks until the gate opens
    // (or a generous bound passes, so that a failed test cannot hang the server). False on the bound.
    bool pass();

    void open() { opened = true; }
    int waiting() const { return arrived; }

private:
    std::atomic<bool> opened { false };
    std::atomic<int> arrived { 0 };
};
