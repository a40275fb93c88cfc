// A minimal host without any framework of its own: loads the plug-in module, creates its audio
// component (which builds the processor and so installs the crash handler), releases everything,
// unloads the module and then crashes. Exit codes below 10 report a failed step before the crash.
#include "NoCoreDumps.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace
{
constexpr int hostHandlerExitCode = 42;

// The VST3 interfaces used here, by their binary layout (the SDK orders interface ids big-endian
// outside Windows).
using TUID = char[16];

struct PClassInfo
{
    TUID cid;
    int cardinality;
    char category[32];
    char name[64];
};

struct FUnknownVtbl
{
    int (*queryInterface) (void*, const TUID, void**);
    unsigned (*addRef) (void*);
    unsigned (*release) (void*);
};

struct IPluginFactoryVtbl
{
    FUnknownVtbl unknown;
    int (*getFactoryInfo) (void*, void*);
    int (*countClasses) (void*);
    int (*getClassInfo) (void*, int, PClassInfo*);
    int (*createInstance) (void*, const char*, const char*, void**);
};

template <typename Vtbl> Vtbl& vtableOf (void* object) { return **static_cast<Vtbl**> (object); }

const unsigned char componentIid[16] = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                        0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};

void hostCrashHandler (int)
{
    static const char message[] = "host handler ran\n";
    (void) ! write (2, message, sizeof (message) - 1);
    _exit (hostHandlerExitCode);
}

void* segvHandler()
{
    struct sigaction current
    {
    };
    sigaction (SIGSEGV, nullptr, &current);
    return reinterpret_cast<void*> (current.sa_handler);
}

bool isInsideModule (void* address, void* symbolOfModule)
{
    Dl_info a{}, b{};
    return dladdr (address, &a) != 0 && dladdr (symbolOfModule, &b) != 0 && a.dli_fbase == b.dli_fbase;
}

int fail (int code, const char* what)
{
    std::fprintf (stderr, "%s\n", what);
    return code;
}

int* volatile nowhere = nullptr;

__attribute__ ((noinline)) void crashOnPurpose() { *static_cast<volatile int*> (nowhere) = 1; }
} // namespace

int main (int argc, char** argv)
{
    disableCoreDumps();

    if (argc < 3)
        return fail (2, "usage: unload_host <module.so> default|host-handler");

    if (std::strcmp (argv[2], "host-handler") == 0)
        std::signal (SIGSEGV, hostCrashHandler);

    void* const handlerBefore = segvHandler();

    void* module = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);

    if (module == nullptr)
        return fail (3, dlerror());

    auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (module, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (module, "ModuleExit"));
    auto getPluginFactory = reinterpret_cast<void* (*) ()> (dlsym (module, "GetPluginFactory"));

    if (moduleEntry == nullptr || moduleExit == nullptr || getPluginFactory == nullptr || ! moduleEntry (module))
        return fail (3, "module entry points missing");

    void* factory = getPluginFactory();
    auto& factoryCalls = vtableOf<IPluginFactoryVtbl> (factory);
    void* component = nullptr;

    for (int i = 0; i < factoryCalls.countClasses (factory) && component == nullptr; ++i)
    {
        PClassInfo info{};

        if (factoryCalls.getClassInfo (factory, i, &info) == 0
            && std::strcmp (info.category, "Audio Module Class") == 0)
            factoryCalls.createInstance (factory, info.cid, reinterpret_cast<const char*> (componentIid), &component);
    }

    if (component == nullptr)
        return fail (4, "no audio component was created");

    if (! isInsideModule (segvHandler(), reinterpret_cast<void*> (getPluginFactory)))
        return fail (5, "the plug-in did not install its crash handler");

    vtableOf<FUnknownVtbl> (component).release (component);
    factoryCalls.unknown.release (factory);
    moduleExit();
    dlclose (module);

    if (dlopen (argv[1], RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD) != nullptr)
        return fail (6, "the module is still loaded after dlclose");

    if (segvHandler() != handlerBefore)
        return fail (7, "the signal action before loading was not restored");

    crashOnPurpose();
    return fail (8, "survived the crash");
}
