#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** A reader of the minidump layout, independent of the writer: it checks the header, that every
    stream and string lies inside the file, and decodes the streams the crash dump carries.
*/
struct Minidump
{
    struct Module
    {
        std::uint64_t base = 0;
        std::uint32_t size = 0;
        std::string name;
        std::vector<unsigned char> buildId;
    };

    struct Registers
    {
        std::uint32_t flags = 0;
        std::uint64_t rsp = 0, rip = 0;
    };

    struct Thread
    {
        std::uint32_t id = 0;
        std::uint64_t stackStart = 0;
        std::vector<unsigned char> stack;
        Registers context;
    };

    struct Exception
    {
        std::uint32_t threadId = 0, code = 0;
        std::uint64_t address = 0;
        Registers context;
    };

    std::uint64_t flags = 0;
    std::uint16_t processorArchitecture = 0;
    std::uint32_t platformId = 0;
    std::string systemDescription;
    std::vector<Module> modules;
    std::vector<Thread> threads;
    std::optional<Exception> exception;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> memoryRanges;

    const Module* moduleContaining (std::uint64_t address) const;
};

/** Parses the file; on failure returns nothing and sets error. */
std::optional<Minidump> readMinidump (const std::string& path, std::string& error);
