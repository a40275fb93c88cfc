#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

// Sets an environment variable for the lifetime of the object (a null value unsets it), and puts
// back what was there, or unsets it again.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variableName, const char* value)
        : name (variableName)
    {
        if (const char* old = std::getenv (name))
            previous = old, hadValue = true;
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ScopedEnvironment (const char* variableName, const juce::String& value)
        : ScopedEnvironment (variableName, value.toRawUTF8())
    {
    }

    ~ScopedEnvironment()
    {
        if (hadValue)
            ::setenv (name, previous.c_str(), 1);
        else
            ::unsetenv (name);
    }

    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

private:
    const char* name;
    std::string previous;
    bool hadValue = false;
};
