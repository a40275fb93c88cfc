// Reads of memory that may fault: they must answer how much could be read, and never fault.
#include "diagnostics/SafeMemoryRead.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
// The offsets below (100, 1000, page + 8) are chosen against this size, so the expected counts
// hold only for pages of 4096 bytes.
constexpr std::size_t page = 4096;

/** Three pages: readable, then one that faults as the case says, then readable again. */
struct Fixture
{
    // All three pages are filled before the middle one is changed, so copies from the first and
    // third pages can be compared byte for byte.
    explicit Fixture (const std::string& middle)
    {
        memory = static_cast<unsigned char*> (
            mmap (nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));

        // The pattern gives each byte a known value, e.g. byte 100 holds (701 mod 256) = 189.
        for (std::size_t i = 0; i < 3 * page; ++i)
            memory[i] = (unsigned char) (i * 7 + 1);

        auto* second = memory + page;

        if (middle == "no access")
        {
            mprotect (second, page, PROT_NONE);
        }
        else if (middle == "unmapped")
        {
            // Only the middle page is unmapped; the destructor's munmap of all three pages still
            // covers the hole.
            munmap (second, page);
        }
        else if (middle == "file shrunk under it")
        {
            // A page-sized memfd is mapped over the middle page with MAP_FIXED and then truncated
            // to zero, so touching that page raises SIGBUS rather than SIGSEGV.
            file = memfd_create ("tvn-safe-read", MFD_CLOEXEC);
            [[maybe_unused]] const auto ignored = ftruncate (file, (off_t) page);
            mmap (second, page, PROT_READ, MAP_SHARED | MAP_FIXED, file, 0);
            [[maybe_unused]] const auto shrunk = ftruncate (file, 0);
        }
    }

    ~Fixture()
    {
        munmap (memory, 3 * page);

        if (file >= 0)
            close (file);
    }

    unsigned char* memory = nullptr;
    // Stays -1 except in the "file shrunk" case, so the destructor closes a descriptor only then.
    int file = -1;
};

class SafeMemoryRead : public testing::TestWithParam<SafeMemory::Route>
{
};

TEST_P (SafeMemoryRead, CopiesWhatCanBeReadAndStopsWhereAPageFaults)
{
    for (const std::string middle : {"no access", "unmapped", "file shrunk under it"})
    {
        SCOPED_TRACE (middle);
        Fixture fixture (middle);
        const auto base = reinterpret_cast<std::uintptr_t> (fixture.memory);
        // Static, so the three-page buffer is not in the test's stack frame.
        static unsigned char copy[3 * page];

        // Within the first page, across its end into the second, from the second, from the third.
        std::memset (copy, 0, sizeof (copy));
        EXPECT_EQ (SafeMemory::read (copy, base + 100, 200, GetParam()), 200u);
        EXPECT_EQ (std::memcmp (copy, fixture.memory + 100, 200), 0);

        std::memset (copy, 0, sizeof (copy));
        // Asked for 8192 bytes from offset 1000, the read stops at the fault at 4096 and returns
        // 3096.
        EXPECT_EQ (SafeMemory::read (copy, base + 1000, 2 * page, GetParam()), page - 1000);
        EXPECT_EQ (std::memcmp (copy, fixture.memory + 1000, page - 1000), 0);

        // A read that starts inside the faulting page returns 0 and does not fault.
        EXPECT_EQ (SafeMemory::read (copy, base + page + 8, 16, GetParam()), 0u);

        EXPECT_EQ (SafeMemory::read (copy, base + 2 * page, page, GetParam()), page);
        EXPECT_EQ (std::memcmp (copy, fixture.memory + 2 * page, page), 0);
    }
}

// Every route runs the same three fixture cases; the lambda makes the gtest suffix for each.
INSTANTIATE_TEST_SUITE_P (Routes, SafeMemoryRead,
                          testing::Values (SafeMemory::Route::automatic, SafeMemory::Route::processVmReadv,
                                           SafeMemory::Route::pipe),
                          [] (const auto& info)
                          {
                              switch (info.param)
                              {
                                  case SafeMemory::Route::processVmReadv:
                                      return std::string ("ProcessVmReadv");
                                  case SafeMemory::Route::pipe:
                                      return std::string ("Pipe");
                                  // automatic breaks out to the return after the switch, and any
                                  // value the switch does not list is named the same way.
                                  case SafeMemory::Route::automatic:
                                      break;
                              }

                              return std::string ("Automatic");
                          });
} // namespace
