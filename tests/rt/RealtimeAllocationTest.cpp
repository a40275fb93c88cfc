/*
 * Counts the heap allocations and mutex locks made on a thread while that thread's flag is raised,
 * by replacing operator new and delete and, on glibc, interposing the malloc family and
 * pthread_mutex_lock. The scope objects reset and raise the flags on construction and lower them
 * on destruction; the totals are read after the scope closes. The first test checks that the
 * counter sees allocations. The other two run the processor with random automation and drive
 * preset-matching automation from a separate thread, and require zero counted allocations and no
 * recorded message-manager lock.
 */
#include "unit/ProcessorRig.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <dlfcn.h>
#include <pthread.h>
#endif

// Every heap allocation made on a thread while its counting flag is up is counted. operator new is
// replaced for C++ allocations; on glibc, malloc and its relatives are interposed as well, so that
// C code inside the process (FFTW, the C library) is counted too.
namespace
{
// The flags and counts are thread_local, so allocations made by other threads during a scope are
// never counted.
thread_local bool countingAllocations = false;
thread_local long allocationsCounted = 0;

// Only the first counted allocation of a scope can trap, since the count is zero only then.
void noteAllocation() noexcept
{
    if (countingAllocations)
    {
        // Run under a debugger with TVN_TRAP_ON_ALLOCATION=1 to see where the first one comes from.
        if (allocationsCounted == 0 && std::getenv ("TVN_TRAP_ON_ALLOCATION") != nullptr)
            __builtin_trap();
        ++allocationsCounted;
    }
}

struct CountAllocationsInScope
{
    // The count is reset at entry, so after the scope it holds only that scope's allocations.
    CountAllocationsInScope()
    {
        allocationsCounted = 0;
        countingAllocations = true;
    }
    ~CountAllocationsInScope() { countingAllocations = false; }
};

// The mutexes a thread locks while its recording flag is up, each once, on glibc where
// pthread_mutex_lock is interposed below (std::mutex and the framework's critical sections both
// end there).
constexpr int maxRecordedLocks = 64;
thread_local bool recordingLocks = false;
// A fixed array, so recording itself needs no heap; after 64 distinct mutexes, further ones are
// not stored.
thread_local const void* recordedLocks[maxRecordedLocks];
thread_local int numRecordedLocks = 0;

void noteLock (const void* mutex) noexcept
{
    // A linear search skips mutexes already stored, so each appears once.
    if (! recordingLocks
        || std::find (recordedLocks, recordedLocks + numRecordedLocks, mutex) != recordedLocks + numRecordedLocks)
        return;

    if (numRecordedLocks < maxRecordedLocks)
        recordedLocks[numRecordedLocks++] = mutex;
}

struct RecordLocksInScope
{
    RecordLocksInScope()
    {
        numRecordedLocks = 0;
        recordingLocks = true;
    }
    ~RecordLocksInScope() { recordingLocks = false; }

    // Called after the scope's work, outside the recording.
    static std::vector<const void*> recorded()
    {
        // The copy into a vector allocates, so it is called only after the scope has closed.
        return std::vector<const void*> (recordedLocks, recordedLocks + numRecordedLocks);
    }
};
} // namespace

#if defined(__GLIBC__)
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using LockFunction = int (*) (pthread_mutex_t*);
    // The local static resolves glibc's own function once, on the first lock; RTLD_NEXT picks the
    // next definition after this one.
    static const auto realLock = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    noteLock (mutex);
    return realLock (mutex);
}
#endif

#if defined(__GLIBC__)
extern "C"
{
    // glibc's internal entry points let the wrappers reach the allocator without calling back into
    // themselves.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }
    void* calloc (size_t n, size_t size)
    {
        noteAllocation();
        return __libc_calloc (n, size);
    }
    void* realloc (void* p, size_t size)
    {
        noteAllocation();
        // Every realloc counts, including shrinking and realloc of nullptr.
        return __libc_realloc (p, size);
    }
    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }
    void* memalign (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }
    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        noteAllocation();
        *out = __libc_memalign (alignment, size);
        // On failure posix_memalign reports ENOMEM instead of setting errno.
        return *out != nullptr ? 0 : ENOMEM;
    }
    // Releases are not counted; only acquisitions are.
    void free (void* p) { __libc_free (p); }
}
// operator new goes straight to the internal allocator, so one new counts once, not also as a
// malloc.
#define TVN_RAW_ALLOC(size) __libc_malloc (size)
#define TVN_RAW_ALIGNED_ALLOC(alignment, size) __libc_memalign (alignment, size)
#define TVN_RAW_FREE(p) __libc_free (p)
#else
#define TVN_RAW_ALLOC(size) std::malloc (size)
// The size is rounded up to a multiple of the alignment: alignment 64 and size 100 give (163 / 64)
// * 64 = 128.
#define TVN_RAW_ALIGNED_ALLOC(alignment, size)                                                                         \
    std::aligned_alloc (alignment, ((size) + (alignment) -1) / (alignment) * (alignment))
#define TVN_RAW_FREE(p) std::free (p)
#endif

void* operator new (std::size_t size)
{
    noteAllocation();
    // A zero-size request is made 1 byte, so a null result means only failure.
    if (void* p = TVN_RAW_ALLOC (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// Array forms forward to the scalar forms, so each counts once.
void* operator new[] (std::size_t size) { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return TVN_RAW_ALLOC (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void* operator new (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    if (void* p = TVN_RAW_ALIGNED_ALLOC ((size_t) alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size, std::align_val_t alignment) { return operator new (size, alignment); }
// Every delete form frees with the raw free that matches the raw allocators above.
void operator delete (void* p) noexcept { TVN_RAW_FREE (p); }
void operator delete[] (void* p) noexcept { TVN_RAW_FREE (p); }
void operator delete (void* p, std::size_t) noexcept { TVN_RAW_FREE (p); }
void operator delete[] (void* p, std::size_t) noexcept { TVN_RAW_FREE (p); }
void operator delete (void* p, std::align_val_t) noexcept { TVN_RAW_FREE (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { TVN_RAW_FREE (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { TVN_RAW_FREE (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { TVN_RAW_FREE (p); }

TEST (RealtimeSafety, TheCounterSeesAllocations)
{
    {
        CountAllocationsInScope counting;
        auto* p = new int (3);
        delete p;
        void* m = std::malloc (16);
        std::free (m);
    }
#if defined(__GLIBC__)
    // On glibc exactly two: the new and the malloc. Elsewhere malloc is not interposed, so only
    // the new is certain.
    EXPECT_EQ (allocationsCounted, 2);
#else
    EXPECT_GE (allocationsCounted, 1);
#endif
}

TEST (RealtimeSafety, ProcessBlockAllocatesNothing)
{
    // Four seconds at 48 kHz in blocks of changing size, a stereo sidechain, every parameter
    // automated between blocks, the host's bypass switched on and off (so also blocks that fade),
    // and now and then a transport stop; only the audio-thread calls are counted.
    ProcessorRig rig (true);
    // 1024 matches the largest random block size below, so no block exceeds the prepared size.
    rig.prepare (48000.0, 1024);

    const int n = 4 * 48000;
    // A fixed seed makes the random blocks, automation and bypass pattern the same on every run.
    std::mt19937 rng (2024);
    std::uniform_real_distribution<float> audio (-1.0f, 1.0f), unit (0.0f, 1.0f);
    ProcessorRig::Signals in;
    // The input signals are filled before any counting, so their allocations never count.
    for (auto* v : {&in.mainL, &in.mainR, &in.sideL, &in.sideR})
    {
        v->resize ((size_t) n);
        for (auto& x : *v)
            x = audio (rng);
    }

    auto& processor = *rig.processor;
    auto& params = processor.getParameters();
    std::uniform_int_distribution<int> blockSizes (1, 1024);

    // sources has four entries, so the copy loop needs the processor to have at most four input
    // channels.
    const int channels = processor.getTotalNumInputChannels();
    juce::AudioBuffer<float> buffer (channels, 1024);
    juce::MidiBuffer midi;
    long allocations = 0;
    int bypassedBlocks = 0, resets = 0;
    bool bypassed = false;
    std::vector<const void*> locks;

    for (int start = 0; start < n;)
    {
        // Automation runs outside the counted scope; only its effect inside the processing is
        // measured.
        for (auto* param : params)
            param->setValueNotifyingHost (unit (rng));

        const int size = std::min (blockSizes (rng), n - start);
        // Reallocation is avoided, so resizing within 1024 samples keeps the buffer's storage.
        buffer.setSize (channels, size, false, false, true);
        const std::vector<float>* sources[] = {&in.mainL, &in.mainR, &in.sideL, &in.sideR};
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, sources[c]->data() + start, size);

        // Per block, bypass flips with probability 0.15 and a stop happens with probability 0.02.
        if (unit (rng) < 0.15f)
            bypassed = ! bypassed;
        const bool stop = unit (rng) < 0.02f;

        {
            // Recording starts before counting, and the two scopes close in reverse order.
            RecordLocksInScope recording;
            CountAllocationsInScope counting;
            if (stop)
                processor.reset();
            if (bypassed)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);
        }
        allocations += allocationsCounted;
        // The recorded list is copied only after the scope has closed, so the copying is neither
        // counted nor recorded.
        for (auto* lock : RecordLocksInScope::recorded())
            locks.push_back (lock);
        bypassedBlocks += bypassed ? 1 : 0;
        resets += stop ? 1 : 0;
        start += size;
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (locks.empty()) << locks.size() << " mutexes locked";
    // These minimum counts show that the bypass and reset paths really ran; frameCount shows the
    // sidechain analyser processed frames.
    EXPECT_GT (bypassedBlocks, 50);
    EXPECT_GT (resets, 2);
    EXPECT_GT (processor.sidechainAnalyser.frameCount.load(), 0);
}

TEST (RealtimeSafety, AutomationThatMovesThePresetStateTakesNoMessageThreadLockAndAllocatesNothing)
{
    // Host automation reaches the preset matching on the audio thread. Asking the framework whether
    // a thread is the message thread locks the message manager's mutex, which the message thread
    // takes all the time: the audio thread could wait on it.
    ProcessorRig rig (true);
    auto& processor = *rig.processor;
    auto& presets = processor.presetManager;
    // With factory preset 0 loaded, its depth matches the preset and a depth 7 lower does not.
    presets.loadFactoryPreset (0);

    auto* depth = processor.apvts.getParameter (ParamIDs::depth);
    const float presetDepth = depth->convertTo0to1 (PresetManager::factoryPresets[0].depth);
    const float otherDepth = depth->convertTo0to1 (PresetManager::factoryPresets[0].depth - 7.0f);

    std::vector<const void*> messageManagerLocks, automationLocks;
    long allocations = 0;
    int modifiedSeen = 0, matchedSeen = 0;

    // A separate std::thread plays the audio thread, so it is never the message thread.
    std::thread audio (
        [&]
        {
            {
                RecordLocksInScope recording;
                (void) juce::MessageManager::existsAndIsCurrentThread();
                recordingLocks = false;
                messageManagerLocks = RecordLocksInScope::recorded();
            }

            // One round first: the framework's listener lists allocate once on their first call.
            for (int round = 0; round < 2; ++round)
            {
                // Even steps set the other depth (modified) and odd steps set the preset's depth
                // (matched), so two rounds of 8 give 8 of each.
                for (int i = 0; i < 8; ++i)
                {
                    {
                        RecordLocksInScope recording;
                        CountAllocationsInScope counting;
                        depth->setValueNotifyingHost (i % 2 == 0 ? otherDepth : presetDepth);
                        // Only the second round's allocations count; locks from both rounds are
                        // collected.
                        if (round > 0)
                            allocations += allocationsCounted;
                    }

                    for (auto* lock : RecordLocksInScope::recorded())
                        automationLocks.push_back (lock);

                    if (presets.isModified())
                        ++modifiedSeen;
                    else if (presets.getCurrentFactoryIndex() == 0)
                        ++matchedSeen;
                }
            }
        });
    audio.join();

    // An empty list would make the check below pass without testing anything.
    ASSERT_FALSE (messageManagerLocks.empty()) << "the lock recording does not see the framework's mutex";
    EXPECT_EQ (modifiedSeen, 8);
    EXPECT_EQ (matchedSeen, 8);
    // No mutex that the message-manager query took may appear among the automation's locks.
    for (auto* lock : messageManagerLocks)
        EXPECT_EQ (std::count (automationLocks.begin(), automationLocks.end(), lock), 0);
    EXPECT_EQ (allocations, 0);
}

int main (int argc, char** argv) { return testmain::runAllTests (argc, argv); }
