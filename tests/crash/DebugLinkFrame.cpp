// A library whose symbols and debug information were moved into a separate file next to it, found
// only by the library's .gnu_debuglink (name and CRC): the crash child faults in here.
extern "C" __attribute__ ((visibility ("default"), noinline)) void tvnDebugLinkWriteThroughNull (int* volatile target)
{
    *target = 2;
}
