// A minimal host without any framework of its own: loads the plug-in module, creates its audio
// component (which builds the processor and so installs the crash handler), releases everything,
// unloads the module and then crashes. Exit codes below 10 report a failed step before the crash.
//   unload_host <module.so> default|host-handler|worker-thread
// "worker-thread" builds the component on a thread that lives on until the module is unloaded,
// then lets that thread end and exits with 0 instead of crashing.
#include "NoCoreDumps.h"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <thread>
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

struct Module
{
    void* handle = nullptr;
    bool (*moduleExit)() = nullptr;
    void* (*getPluginFactory)() = nullptr;
};

/** Creates the audio component (which installs the crash handler) and releases it again. Returns 0,
    or the exit code of the step that failed.
*/
int buildAndReleaseComponent (const Module& module)
{
    void* factory = module.getPluginFactory();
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

    if (! isInsideModule (segvHandler(), reinterpret_cast<void*> (module.getPluginFactory)))
        return fail (5, "the plug-in did not install its crash handler");

    vtableOf<FUnknownVtbl> (component).release (component);
    factoryCalls.unknown.release (factory);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    disableCoreDumps();

    if (argc < 3)
        return fail (2, "usage: unload_host <module.so> default|host-handler|worker-thread");

    const bool onWorkerThread = std::strcmp (argv[2], "worker-thread") == 0;

    if (std::strcmp (argv[2], "host-handler") == 0)
        std::signal (SIGSEGV, hostCrashHandler);

    void* const handlerBefore = segvHandler();

    Module module;
    module.handle = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);

    if (module.handle == nullptr)
        return fail (3, dlerror());

    auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (module.handle, "ModuleEntry"));
    module.moduleExit = reinterpret_cast<bool (*)()> (dlsym (module.handle, "ModuleExit"));
    module.getPluginFactory = reinterpret_cast<void* (*) ()> (dlsym (module.handle, "GetPluginFactory"));

    if (moduleEntry == nullptr || module.moduleExit == nullptr || module.getPluginFactory == nullptr
        || ! moduleEntry (module.handle))
        return fail (3, "module entry points missing");

    std::mutex mutex;
    std::condition_variable changed;
    int built = -1;
    bool unloaded = false;
    std::thread worker;

    if (onWorkerThread)
    {
        worker = std::thread (
            [&]
            {
                const int result = buildAndReleaseComponent (module);
                std::unique_lock<std::mutex> lock (mutex);
                built = result;
                changed.notify_all();
                changed.wait (lock, [&] { return unloaded; });
            });

        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [&] { return built >= 0; });
    }
    else
    {
        built = buildAndReleaseComponent (module);
    }

    const auto finish = [&] (int code)
    {
        if (worker.joinable())
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                unloaded = true;
            }

            changed.notify_all();
            worker.join();
        }

        return code;
    };

    if (built != 0)
        return finish (built);

    module.moduleExit();
    dlclose (module.handle);

    if (dlopen (argv[1], RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD) != nullptr)
        return finish (fail (6, "the module is still loaded after dlclose"));

    if (segvHandler() != handlerBefore)
        return finish (fail (7, "the signal action before loading was not restored"));

    // The thread that built the component ends only now, with the module gone: nothing of the
    // module may run at its end.
    if (onWorkerThread)
        return finish (0);

    crashOnPurpose();
    return fail (8, "survived the crash");
}
