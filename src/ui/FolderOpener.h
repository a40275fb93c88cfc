#pragma once

#include <juce_core/juce_core.h>

namespace TVN
{
// Shows a folder in the desktop's file manager by starting `xdg-open` with the folder's path as its
// one argument: no shell reads the path, so quotes, `$(...)` or backquotes in it are only
// characters. The opener is started as a grandchild that nobody here waits for (the system adopts
// and reaps it; a file manager it becomes may run for as long as its window stays open), and the
// short-lived child between the two is reaped before this returns, so no zombie stays behind.
//
// Returns false when no opener could be started: none on the PATH, or it could not be run.
// Message thread or any other; it blocks only until the opener has been started.
bool openFolderInFileManager (const juce::File& folder);
} // namespace TVN
