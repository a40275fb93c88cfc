#pragma once

/** The process-wide crash handler: writes "crash_<local time>.log" with system facts and a stack
    backtrace, and a ".dmp" minidump of the same name, into Tarnvik/Orvane/Logs below the user's
    application-data folder. Of the framework's crash-handler type; exceptionPointers is what the
    framework hands over (on Linux the signal number), or null.
*/
void writeCrashLog (void* exceptionPointers);

/** Registers writeCrashLog as the framework's crash handler (again, on every call). When this
    module is unloaded, the signal actions that were in place before the first call come back, so
    that no handler is left pointing into unloaded code.
*/
void installCrashHandler();
