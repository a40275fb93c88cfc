#pragma once

#include <clocale>
#include <string>

// Sets the numeric locale for a scope, where the machine has it; `active` says whether it does.
struct ScopedNumericLocale
{
    explicit ScopedNumericLocale (const char* name)
    {
        const auto* previous = std::setlocale (LC_NUMERIC, nullptr);
        saved = previous != nullptr ? previous : "C";
        active = std::setlocale (LC_NUMERIC, name) != nullptr;
    }
    ~ScopedNumericLocale() { std::setlocale (LC_NUMERIC, saved.c_str()); }

    ScopedNumericLocale (const ScopedNumericLocale&) = delete;
    ScopedNumericLocale& operator= (const ScopedNumericLocale&) = delete;

    std::string saved;
    bool active = false;
};
