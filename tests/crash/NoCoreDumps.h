#pragma once

#include <sys/prctl.h>
#include <sys/resource.h>

/** Keeps a process that crashes on purpose from leaving a core file or feeding a core handler. */
inline void disableCoreDumps()
{
    const rlimit none{0, 0};
    setrlimit (RLIMIT_CORE, &none);
    prctl (PR_SET_DUMPABLE, 0);
}
