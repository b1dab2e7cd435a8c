// without_dac_override: lets a test that runs as root meet a read-only folder.
#pragma once

#ifdef __linux__
#include <linux/capability.h>
#endif

// Root writes anywhere; to meet a read-only folder the calling thread (and the threads it starts while this
// lives) gives up the override of file permissions for a while. Does nothing for other users.
class WithoutDacOverride
{
public:
    WithoutDacOverride();
    ~WithoutDacOverride();
    WithoutDacOverride(const WithoutDacOverride&) = delete;
    WithoutDacOverride& operator=(const WithoutDacOverride&) = delete;

private:
#ifdef __linux__
    __user_cap_header_struct header {};
    __user_cap_data_struct saved[2] {};
#endif
    bool active = false;
};
