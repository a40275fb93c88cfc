// A library with neither a symbol table nor debug information, and no debug file anywhere on the
// machine (only its build id says which one would fit): to name a frame in it, libdw's standard
// lookup asks the debuginfod servers of DEBUGINFOD_URLS. The crash child faults in here.
extern "C" __attribute__ ((visibility ("default"), noinline)) void tvnStrippedWriteThroughNull (int* volatile target)
{
    *target = 1;
}
