// Gate: holds scripted server answers until the test opens it, so that a test can act while requests are pending.
#include "support/gate.h"

#include <chrono>
#include <thread>

namespace {
constexpr auto kBound = std::chrono::seconds(120);
constexpr auto kPoll = std::chrono::milliseconds(2);
} // namespace

bool Gate::pass()
{
    ++arrived;
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (!opened) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}
