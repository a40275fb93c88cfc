#pragma once

#if defined(__linux__)

/** Where the crash files go, and how they are made, without the C library's allocating calls: the
    folder's path is read at install time; the crash handler then creates the folders and the two
    files with system calls only.
*/
namespace LinuxCrashFiles
{
/** Reads the base folder once: the user's application-data folder (as the framework names it) when
    HOME is set to an absolute path, else the temporary folder (TMPDIR when it is absolute, else
    /tmp). Not async-signal-safe; later calls change nothing.
*/
void prepare();

/** The prepared base folder ("" before prepare). */
const char* baseFolder();

struct Files
{
    int dumpFile = -1;
    int logFile = -1;
    /** "crash_<stamp>" or "crash_<stamp>_<n>", without the extension. */
    char baseName[48] = {};
};

/** Async-signal-safe. Creates <base>/Tarnvik/Orvane/Logs where it is missing (the base folder's
    missing parents included), folders made here with mode 0700 and the Logs folder set to 0700;
    the three folders below the base are opened without following symbolic links. Then creates
    "crash_<stamp>.dmp" and "crash_<stamp>.log" with O_EXCL and O_NOFOLLOW, mode 0600 whatever the
    umask; when either name is taken, "crash_<stamp>_2", "_3", ... up to "_99". Returns false, with
    no file left open, when the folder or the files cannot be made.
*/
bool create (const char* stamp, Files& files);
} // namespace LinuxCrashFiles

#endif
