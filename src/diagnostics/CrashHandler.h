#pragma once

/** The process-wide crash handler: writes a ".dmp" minidump and "crash_<local time>.log" with
    system facts and a stack backtrace into Tarnvik/Orvane/Logs below the user's application-data
    folder (the temporary folder without a home). Of the framework's crash-handler type;
    exceptionPointers is what the framework hands over (on Linux the signal number), or null for a
    direct call, which writes both files and returns.

    On Linux the log's head and the dump are written with system calls and prepared memory only;
    the backtrace follows under a 2 s deadline. After a crash the process then ends by the crash's
    own signal, with its default action (see CrashHandler.cpp).
*/
void writeCrashLog (void* exceptionPointers);

/** Registers writeCrashLog as the framework's crash handler (again, on every call) and, on Linux,
    prepares what the handler needs (folder, time zone, log head, machine facts), installs its signal
    actions (on the alternate signal stack) in place of the framework's, and gives the calling thread
    an alternate signal stack when it has none, freed when that thread ends. When this module is
    unloaded, the signal actions that were in place before the first call come back, so that no
    handler is left pointing into unloaded code.
*/
void installCrashHandler();
