#pragma once

#include <clocale>
#include <string>

// Sets one category of the locale (or LC_ALL) for a scope, where the machine has the locale;
// `active` says whether it does.
struct ScopedLocale
{
    ScopedLocale (int categoryToSet, const char* name)
        : category (categoryToSet)
    {
        const auto* previous = std::setlocale (category, nullptr);
        saved = previous != nullptr ? previous : "C";
        active = std::setlocale (category, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale (category, saved.c_str()); }

    ScopedLocale (const ScopedLocale&) = delete;
    ScopedLocale& operator= (const ScopedLocale&) = delete;

    int category;
    std::string saved;
    bool active = false;
};

struct ScopedNumericLocale : ScopedLocale
{
    explicit ScopedNumericLocale (const char* name)
        : ScopedLocale (LC_NUMERIC, name)
    {
    }
};
