// A bounded, deterministic fuzzing campaign that needs no special toolchain: mutations of a seed
// corpus with a fixed random seed, so a failure reproduces exactly. The libFuzzer programs
// (configure with -DTVN_FUZZ=ON and clang) run the same targets open-ended.
#include "FuzzTargets.h"

#include "support/TestHome.h"
#include "support/XmlFixtures.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

Bytes toBytes (const std::string& s) { return Bytes (s.begin(), s.end()); }

Bytes stateBlockAround (const Bytes& text)
{
    Bytes block{0x56, 0x43, 0x32, 0x21};
    const auto n = (std::uint32_t) text.size();
    for (int i = 0; i < 4; ++i)
        block.push_back ((std::uint8_t) (n >> (8 * i)));
    block.insert (block.end(), text.begin(), text.end());
    block.push_back (0);
    return block;
}

const char* const tokens[] = {"<",
                              ">",
                              "/>",
                              "</PARAMETERS>",
                              "<PARAMETERS>",
                              "<PARAM id=\"mix\" value=\"",
                              "\"",
                              "=",
                              "<!--",
                              "-->",
                              "<![CDATA[",
                              "]]>",
                              "<?xml version=\"1.0\"?>",
                              "&amp;",
                              "&#0;",
                              "&#x",
                              "&#",
                              "&",
                              ";",
                              "&lt;",
                              "nan",
                              "-inf",
                              "1e38",
                              "<!DOCTYPE",
                              "TarnvikOrvaneState",
                              "\xff\xfe",
                              "\0"};

Bytes mutate (Bytes input, juce::Random& random)
{
    const int edits = 1 + random.nextInt (4);
    for (int e = 0; e < edits; ++e)
    {
        const auto pos = input.empty() ? 0 : (size_t) random.nextInt ((int) input.size());
        switch (random.nextInt (6))
        {
            case 0:
                if (! input.empty())
                    input[pos] ^= (std::uint8_t) (1u << random.nextInt (8));
                break;
            case 1:
                if (! input.empty())
                    input[pos] = (std::uint8_t) random.nextInt (256);
                break;
            case 2:
                input.insert (input.begin() + (long) pos, (std::uint8_t) random.nextInt (256));
                break;
            case 3:
                if (! input.empty())
                    input.erase (input.begin() + (long) pos,
                                 input.begin()
                                     + (long) std::min (input.size(), pos + 1 + (size_t) random.nextInt (16)));
                break;
            case 4:
            {
                const std::string t = tokens[random.nextInt ((int) (sizeof (tokens) / sizeof (tokens[0])))];
                input.insert (input.begin() + (long) pos, t.begin(), t.end());
                break;
            }
            default:
                input.resize (pos);
                break;
        }
    }
    return input;
}
} // namespace

// Writes the seeds and the XML fixtures (the large ones among them: deep nesting, many attributes) as
// a first corpus for the libFuzzer programs, in a folder named after each: <folder>/fuzz_state holds
// them as state blocks, <folder>/fuzz_preset_file as preset files, <folder>/fuzz_preset_name the
// name seeds.
int writeSeeds (const juce::File& folder)
{
    std::size_t seedCount = 0;
    const auto* seeds = FuzzTargets::seeds (seedCount);

    std::vector<Bytes> texts;
    for (std::size_t i = 0; i < seedCount; ++i)
        texts.push_back (toBytes (seeds[i]));
    for (const auto& fixture : XmlFixtures::all())
        texts.push_back (toBytes (fixture.text));

    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        const auto& text = texts[i];
        const auto block = stateBlockAround (text);
        const auto name = "seed" + juce::String ((int) i);
        auto stateFile = folder.getChildFile ("fuzz_state").getChildFile (name);
        auto presetFile = folder.getChildFile ("fuzz_preset_file").getChildFile (name);

        if (! stateFile.getParentDirectory().createDirectory() || ! presetFile.getParentDirectory().createDirectory()
            || ! stateFile.replaceWithData (block.data(), block.size())
            || ! presetFile.replaceWithData (text.data(), text.size()))
            return 1;
    }

    const auto& names = FuzzTargets::nameSeeds();

    for (std::size_t i = 0; i < names.size(); ++i)
    {
        auto nameFile = folder.getChildFile ("fuzz_preset_name").getChildFile ("seed" + juce::String ((int) i));

        if (! nameFile.getParentDirectory().createDirectory()
            || ! nameFile.replaceWithData (names[i].data(), names[i].size()))
            return 1;
    }

    std::printf ("fuzz campaign: %d seeds written, %d names\n", (int) texts.size(), (int) names.size());
    return 0;
}

int main (int argc, char** argv)
{
    if (argc > 2 && std::string (argv[1]) == "--write-seeds")
        return writeSeeds (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));

    juce::ScopedJuceInitialiser_GUI juce;
    TestHome home;

    if (argc > 2 && std::string (argv[1]) == "--fault-on-purpose")
        FuzzTargets::faultOnPurpose (argv[2], [&home] { home.folder.deleteRecursively(); });

    const int iterations = argc > 1 ? std::atoi (argv[1]) : 20000;
    juce::Random random (20240611);

    std::size_t seedCount = 0;
    const auto* seeds = FuzzTargets::seeds (seedCount);

    // No input may take long: a watchdog reports the one in progress and stops the run.
    std::atomic<long> progress{0};
    std::atomic<bool> finished{false};
    std::thread watchdog (
        [&]
        {
            long last = -1;
            int stuckSeconds = 0;
            while (! finished)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
                const auto now = progress.load();
                stuckSeconds = (now == last) ? stuckSeconds + 1 : 0;
                last = now;
                if (stuckSeconds >= 100)
                {
                    std::fprintf (stderr, "fuzz: an input ran for 10 s\n");
                    FuzzTargets::printLastInput();
                    std::abort();
                }
            }
        });

    long stateRuns = 0, fileRuns = 0, nameRuns = 0;

    // Every seed and every XML fixture once as it is, framed as a state block and as a preset file,
    // and the state block exactly as libFuzzer minimised it (its length field exceeds
    // the block, which has no NUL).
    const Bytes minimisedBlock{0x56, 0x43, 0x32, 0x21, 0x64, 0x00, 0x04, 0x00, 0x3c, 0x41, 0x3e, 0x26, 0x23, 0x58};
    FuzzTargets::stateBlock (minimisedBlock.data(), minimisedBlock.size());
    ++stateRuns;

    std::vector<Bytes> asTheyAre;
    for (std::size_t s = 0; s < seedCount; ++s)
        asTheyAre.push_back (toBytes (seeds[s]));
    for (const auto& fixture : XmlFixtures::all())
        asTheyAre.push_back (toBytes (fixture.text));

    for (const auto& text : asTheyAre)
    {
        const auto block = stateBlockAround (text);
        FuzzTargets::stateBlock (block.data(), block.size());
        FuzzTargets::presetFile (text.data(), text.size());
        ++stateRuns;
        ++fileRuns;
        progress += 2;
    }

    const auto& names = FuzzTargets::nameSeeds();

    for (const auto& name : names)
    {
        const auto bytes = toBytes (name);
        FuzzTargets::presetName (bytes.data(), bytes.size());
        ++nameRuns;
        ++progress;
    }

    // Now and then a large text that loads (deep nesting, many names, many elements), so that
    // mutations also meet structure that small seeds never grow into.
    const auto& large = XmlFixtures::atTheLimits();

    for (int i = 0; i < iterations; ++i)
    {
        const auto seed = (i % 256 == 255) ? toBytes (large[(size_t) (i / 256) % large.size()].text)
                                           : toBytes (seeds[(size_t) i % seedCount]);
        const auto text = mutate (seed, random);

        // Mutate the text inside a valid frame, and now and then the frame itself.
        auto block = stateBlockAround (text);
        if (random.nextInt (8) == 0)
            block = mutate (block, random);

        FuzzTargets::stateBlock (block.data(), block.size());
        ++stateRuns;
        ++progress;

        if (i % 4 == 0)
        {
            FuzzTargets::presetFile (text.data(), text.size());
            ++fileRuns;
            ++progress;
        }

        if (i % 16 == 0)
        {
            const auto name = mutate (toBytes (names[(size_t) (i / 16) % names.size()]), random);
            FuzzTargets::presetName (name.data(), name.size());
            ++nameRuns;
            ++progress;
        }
    }

    finished = true;
    watchdog.join();
    FuzzTargets::releaseProcessor();

    std::printf ("fuzz campaign: %ld state blocks, %ld preset files, %ld preset names, no failure\n", stateRuns,
                 fileRuns, nameRuns);
    return 0;
}
