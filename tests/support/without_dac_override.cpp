// without_dac_override: lets a test that runs as root meet a read-only folder.
#include "support/without_dac_override.h"

#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>
#endif

WithoutDacOverride::WithoutDacOverride()
{
#ifdef __linux__
    if (geteuid() != 0)
        return;
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    if (syscall(SYS_capget, &header, saved) != 0)
        return;
    __user_cap_data_struct reduced[2] = { saved[0], saved[1] };
    reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    active = syscall(SYS_capset, &header, reduced) == 0;
#endif
}

WithoutDacOverride::~WithoutDacOverride()
{
#ifdef __linux__
    if (active)
        syscall(SYS_capset, &header, saved);
#endif
}
