#pragma once

#include <csignal>
#include <sys/resource.h>

// Lowers the largest file this process may write, as a quota or a nearly full disk would, for the
// lifetime of the object. SIGXFSZ is ignored meanwhile, so a write beyond the limit returns short
// and then fails with EFBIG instead of ending the process. Both are put back afterwards, so later
// tests write as usual.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &previousLimit);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        auto limit = previousLimit;
        limit.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~ScopedFileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previousLimit);
        std::signal (SIGXFSZ, previousHandler);
    }

    ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;

private:
    struct rlimit previousLimit = {};
    void (*previousHandler) (int) = SIG_DFL;
};
