#pragma once

#include <juce_core/juce_core.h>

namespace TVN
{
// Shows a folder in the desktop's file manager by starting `xdg-open` with the folder's path as its
// one argument: no shell reads the path, so quotes, `$(...)` or backquotes in it are only
// characters. The opener is started with posix_spawn, which shares the host's memory with the child
// until its exec instead of copying the host's page tables as fork does: a fork write-protects every
// page of the host, and its audio thread then faults on each page it writes. The opener gets a
// clean signal mask, default signal dispositions, the environment and none of the host's
// descriptors above 2.
//
// The opener (or the file manager it becomes) may run for as long as its window stays open, so
// nobody waits for it here: a thread of this module's own polls for its end and reaps it, so no
// zombie stays behind, and ends when no opener is left. A host that ignores SIGCHLD has its
// children reaped by the kernel instead; the thread then stops looking for them. The thread is
// joined when the module is unloaded; an opener still running then is left to the host.
//
// Returns false when no opener could be started: none on the PATH, or it could not be run.
// Message thread or any other; it blocks only until the opener has been started.
bool openFolderInFileManager (const juce::File& folder);
} // namespace TVN
