#pragma once

#if defined(__linux__)

#include <csignal>

/** Reads, once, the facts of the machine that a dump records (kernel, processor), so that the
    writer does not have to. Not async-signal-safe.
*/
void prepareLinuxMinidump();

/** Writes a minidump (the "MDMP" layout that Windows' debuggers and the usual minidump tools read)
    of the calling process into the open file: system information, the loaded modules (from
    /proc/self/maps, with their build ids), the calling thread with its registers and stack memory,
    and, when signalNumber is not 0, an exception stream carrying the signal, its si_code and
    address, and the registers at the fault (signalContext, a ucontext_t, when given).

    Async-signal-safe: it uses system calls and static memory only (no allocation, no lock, not
    even the dynamic loader's), so that it can run inside a signal handler whatever state the
    process is in. Memory it does not own (module headers, the stack, the signal's information and
    context) is read only through SafeMemory, so a mapping that faults when read is left out instead
    of ending the report. Only one thread may call it at a time. Returns false only for a bad file.
*/
bool writeLinuxMinidump (int fileDescriptor, int signalNumber, const siginfo_t* signalInfo, const void* signalContext);

#endif
