#pragma once

#if defined(__linux__)

/** Writes a minidump (the "MDMP" layout that Windows' debuggers and the usual minidump tools read)
    of the calling process to path, replacing any file there: system information, the loaded
    modules, the calling thread with its registers and stack memory, and, when signalNumber is not 0,
    an exception stream carrying the signal. It allocates nothing and uses only system calls and the
    dynamic loader's module list (whose lock is the only one it takes), so that it can run inside a
    signal handler. Returns false only when the file cannot be created.
*/
bool writeLinuxMinidump (const char* path, int signalNumber);

#endif
