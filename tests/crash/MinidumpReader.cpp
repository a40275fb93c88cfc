/*
 * Parses a minidump file into the Minidump structure that the crash tests check. The whole file is
 * read into memory and wrapped in Bytes, whose bounds-checked reads throw a std::string message on
 * any read past the end. readMinidump walks the stream directory and fills in threads, modules,
 * memory ranges, the exception and system information by stream type. It catches any thrown
 * message and returns an empty result with the message in error. moduleContaining then maps an
 * address, such as the exception's rip, back to a loaded module.
 */
#include "MinidumpReader.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
class Bytes
{
public:
    explicit Bytes (std::vector<unsigned char> d)
        : data (std::move (d))
    {
    }

    // True when the whole range lies inside the data: with 10 bytes, has (8, 2) holds but has (8,
    // 3) does not.
    bool has (std::uint64_t offset, std::uint64_t size) const { return offset + size <= data.size(); }

    // Reads a value at any offset, aligned or not, by copying its bytes; a short read throws with
    // the offset.
    template <typename T> T at (std::uint64_t offset) const
    {
        if (! has (offset, sizeof (T)))
            throw std::string ("read past the end of the file at offset ") + std::to_string (offset);

        T value;
        std::memcpy (&value, data.data() + offset, sizeof (T));
        return value;
    }

    // A string is a 32-bit byte length, that many bytes of UTF-16 units, then a 16-bit zero. For
    // length 6 at rva 100, the units sit at 104, 106 and 108 and the zero at 110.
    std::string string (std::uint32_t rva) const
    {
        const auto length = at<std::uint32_t> (rva);

        // An odd length, a string running past the end or a missing zero terminator rejects the
        // whole file.
        if (length % 2 != 0 || ! has (rva + 4, length + 2) || at<std::uint16_t> (rva + 4 + length) != 0)
            throw std::string ("bad string at ") + std::to_string (rva);

        std::string text;

        for (std::uint32_t i = 0; i < length; i += 2)
        {
            const auto unit = at<std::uint16_t> (rva + 4 + i);
            // Any unit at or above 0x80 becomes '?', so a surrogate pair yields two of them.
            text.push_back (unit < 0x80 ? (char) unit : '?'); // the tests only compare ASCII paths
        }

        return text;
    }

    // Returns a copy of the bytes, so the result outlives the Bytes object.
    std::vector<unsigned char> range (std::uint64_t offset, std::uint64_t size) const
    {
        if (! has (offset, size))
            throw std::string ("range past the end of the file at ") + std::to_string (offset);

        return {data.begin() + (long) offset, data.begin() + (long) (offset + size)};
    }

private:
    std::vector<unsigned char> data;
};

// Any context size but 1232 is rejected; only the flags, rsp and rip are read, at fixed offsets
// from the record's start.
Minidump::Registers readContext (const Bytes& bytes, std::uint32_t size, std::uint32_t rva)
{
    if (size != 1232)
        throw std::string ("unexpected context size ") + std::to_string (size);

    Minidump::Registers registers;
    registers.flags = bytes.at<std::uint32_t> (rva + 48);
    registers.rsp = bytes.at<std::uint64_t> (rva + 152);
    registers.rip = bytes.at<std::uint64_t> (rva + 248);
    return registers;
}
} // namespace

// Takes the first module whose half-open span holds the address: base 0x1000 with size 0x200 holds
// 0x11ff but not 0x1200. Returns null when no module does.
const Minidump::Module* Minidump::moduleContaining (std::uint64_t address) const
{
    for (auto& module : modules)
        if (address >= module.base && address < module.base + module.size)
            return &module;

    return nullptr;
}

std::optional<Minidump> readMinidump (const std::string& path, std::string& error)
{
    std::ifstream file (path, std::ios::binary);

    if (! file)
    {
        error = "cannot open " + path;
        return std::nullopt;
    }

    const Bytes bytes (std::vector<unsigned char> (std::istreambuf_iterator<char> (file), {}));

    try
    {
        Minidump dump;

        // Both the signature and the low 16 bits of the version field must match before any stream
        // is trusted.
        if (bytes.at<std::uint32_t> (0) != 0x504d444d || (bytes.at<std::uint32_t> (4) & 0xffff) != 0xa793)
            throw std::string ("not a minidump header");

        const auto numStreams = bytes.at<std::uint32_t> (8);
        const auto directory = bytes.at<std::uint32_t> (12);
        dump.flags = bytes.at<std::uint64_t> (24);

        // Each directory entry is 12 bytes (type, size, rva), so entry 2 starts at directory + 24.
        // Each stream's declared extent must lie inside the file.
        for (std::uint32_t s = 0; s < numStreams; ++s)
        {
            const auto entry = directory + s * 12;
            const auto type = bytes.at<std::uint32_t> (entry);
            const auto size = bytes.at<std::uint32_t> (entry + 4);
            const auto rva = bytes.at<std::uint32_t> (entry + 8);

            if (! bytes.has (rva, size))
                throw std::string ("stream ") + std::to_string (type) + " lies outside the file";

            switch (type)
            {
                case 3: // thread list
                {
                    const auto count = bytes.at<std::uint32_t> (rva);

                    // Thread records are 48 bytes after a 4-byte count, so 2 threads need a stream
                    // of at least 100 bytes.
                    if (size < 4 + count * 48)
                        throw std::string ("thread list too short");

                    for (std::uint32_t t = 0; t < count; ++t)
                    {
                        const auto at = rva + 4 + t * 48;
                        Minidump::Thread thread;
                        thread.id = bytes.at<std::uint32_t> (at);
                        thread.stackStart = bytes.at<std::uint64_t> (at + 24);
                        // The stack's size is at +32 and its rva at +36; the context's size and
                        // rva follow at +40 and +44.
                        thread.stack =
                            bytes.range (bytes.at<std::uint32_t> (at + 36), bytes.at<std::uint32_t> (at + 32));
                        thread.context =
                            readContext (bytes, bytes.at<std::uint32_t> (at + 40), bytes.at<std::uint32_t> (at + 44));
                        dump.threads.push_back (std::move (thread));
                    }
                    break;
                }

                case 4: // module list
                {
                    const auto count = bytes.at<std::uint32_t> (rva);

                    // Module records are 108 bytes each; their name is found through the rva at
                    // +20.
                    if (size < 4 + count * 108)
                        throw std::string ("module list too short");

                    for (std::uint32_t m = 0; m < count; ++m)
                    {
                        const auto at = rva + 4 + m * 108;
                        Minidump::Module module;
                        module.base = bytes.at<std::uint64_t> (at);
                        module.size = bytes.at<std::uint32_t> (at + 8);
                        module.name = bytes.string (bytes.at<std::uint32_t> (at + 20));
                        const auto cvSize = bytes.at<std::uint32_t> (at + 76);
                        const auto cvRva = bytes.at<std::uint32_t> (at + 80);

                        // A module with a record shorter than 4 bytes keeps an empty buildId.
                        // Otherwise the record's first word must match, and the rest is the build
                        // id: 24 bytes give 20.
                        if (cvSize >= 4)
                        {
                            if (bytes.at<std::uint32_t> (cvRva) != 0x4270454c)
                                throw std::string ("unknown CodeView record");

                            module.buildId = bytes.range (cvRva + 4, cvSize - 4);
                        }

                        dump.modules.push_back (std::move (module));
                    }
                    break;
                }

                case 5: // memory list
                {
                    const auto count = bytes.at<std::uint32_t> (rva);

                    for (std::uint32_t r = 0; r < count; ++r)
                    {
                        const auto at = rva + 4 + r * 16;
                        const auto start = bytes.at<std::uint64_t> (at);
                        const auto length = bytes.at<std::uint32_t> (at + 8);

                        // Each range's bytes are checked to lie in the file, but only their
                        // address and length are kept.
                        if (! bytes.has (bytes.at<std::uint32_t> (at + 12), length))
                            throw std::string ("memory range outside the file");

                        dump.memoryRanges.emplace_back (start, length);
                    }
                    break;
                }

                case 6: // exception
                {
                    Minidump::Exception exception;
                    exception.threadId = bytes.at<std::uint32_t> (rva);
                    exception.code = bytes.at<std::uint32_t> (rva + 8);
                    exception.address = bytes.at<std::uint64_t> (rva + 24);
                    // The exception's context location sits at +160 and +164. A second exception
                    // stream would replace the first.
                    exception.context =
                        readContext (bytes, bytes.at<std::uint32_t> (rva + 160), bytes.at<std::uint32_t> (rva + 164));
                    dump.exception = exception;
                    break;
                }

                case 7: // system information
                    dump.processorArchitecture = bytes.at<std::uint16_t> (rva);
                    dump.platformId = bytes.at<std::uint32_t> (rva + 20);
                    dump.systemDescription = bytes.string (bytes.at<std::uint32_t> (rva + 24));
                    break;

                // Stream types not handled above are skipped without checks beyond the directory's
                // bounds test.
                default:
                    break;
            }
        }

        return dump;
    }
    catch (const std::string& message)
    {
        error = message;
        return std::nullopt;
    }
}
