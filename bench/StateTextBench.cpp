// Cost of restoring and saving a state as its text grows, for the kinds of text that cost the most per
// byte: many attributes (under the limit of distinct names, repeated over many elements of 64, or of
// as many as that limit allows: "wide"), many elements, values full of references, deep nesting. Each kind runs at a
// quarter, a half and the whole of the largest state that is kept (a little below the reader's limit: the
// parameters that the text leaves out are written in on a save), so doubling the size shows whether the cost
// doubles or grows faster.
// Prints the median of several runs of setStateInformation and of the getStateInformation after it,
// and, for the attributes, what the framework's own createXml and copyXmlToBinary take for the same
// tree. Run: build/bench/state_text_bench

#include "plugin/TarnvikOrvaneProcessor.h"
#include "io/UntrustedXml.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double medianMs (int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = Clock::now();
        work();
        times.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
    }
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

juce::MemoryBlock stateBlock (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return block;
}

// Fills the text up to `bytes` with `piece (i)` for i = 0, 1, ... inside a state's PARAMETERS element.
std::string fill (size_t bytes, const std::string& open, const std::string& close,
                  const std::function<std::string (int)>& piece)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TarnvikOrvaneState version=\"4\"><PARAMETERS>"
                             "<PARAM id=\"mix\" value=\"42.0\"/>"
                             + open;
    const std::string tail = close + "</PARAMETERS></TarnvikOrvaneState>";
    std::string body;
    for (int i = 0;; ++i)
    {
        const auto next = piece (i);
        if (head.size() + body.size() + next.size() + tail.size() > bytes)
            break;
        body += next;
    }
    return head + body + tail;
}

// Elements of `perElement` attributes each, the names cycling through the distinct-name limit.
std::string attributes (size_t bytes, int perElement)
{
    return fill (bytes, "", "",
                 [perElement] (int i)
                 {
                     std::string element = "<PARAM";
                     for (int k = 0; k < perElement; ++k)
                         element +=
                             " n" + std::to_string ((i * perElement + k) % UntrustedXml::maxForeignNames) + "=\"\"";
                     return element + "/>";
                 });
}

std::string elements (size_t bytes)
{
    return fill (bytes, "", "", [] (int) { return std::string ("<PARAM/>"); });
}

std::string references (size_t bytes)
{
    return fill (bytes, "<PARAM id=\"x\" value=\"", "\"/>",
                 [] (int) { return std::string ("&#1;&quot;&#x1F600;&lt;"); });
}

std::string nested (size_t bytes)
{
    // Chains that reach the nesting limit, one after the other.
    std::string chain;
    for (int d = 0; d < UntrustedXml::maxNestingDepth - 3; ++d)
        chain += "<PARAM id=\"x\">";
    chain += "<PARAM id=\"x\"/>";
    for (int d = 0; d < UntrustedXml::maxNestingDepth - 3; ++d)
        chain += "</PARAM>";
    return fill (bytes, "", "", [&] (int) { return chain; });
}

void run (const char* kind, const std::function<std::string (size_t)>& make, bool compareWithFramework)
{
    TarnvikOrvaneProcessor processor;
    double previousRestore = 0.0, previousSave = 0.0;

    constexpr auto largest = UntrustedXml::maxTextBytes - 1024;

    for (const auto bytes : {largest / 4, largest / 2, largest})
    {
        const auto text = make (bytes);
        const auto block = stateBlock (text);

        // A refused state would time nothing but the refusal.
        processor.apvts.getParameter ("mix")->setValueNotifyingHost (0.0f);
        processor.setStateInformation (block.getData(), (int) block.getSize());

        if (processor.apvts.getRawParameterValue ("mix")->load() != 42.0f)
        {
            std::printf ("%s: the state of %zu bytes is refused\n", kind, text.size());
            std::exit (1);
        }

        const auto restore =
            medianMs (9, [&] { processor.setStateInformation (block.getData(), (int) block.getSize()); });

        juce::MemoryBlock saved;
        const auto save = medianMs (9, [&] { processor.getStateInformation (saved); });

        std::printf ("%-11s %7zu bytes: restore %7.2f ms, save %7.2f ms", kind, text.size(), restore, save);
        if (previousRestore > 0.0)
            std::printf ("  (x%.2f and x%.2f for twice the size)", restore / previousRestore, save / previousSave);
        std::printf ("\n");

        if (compareWithFramework && bytes == largest)
        {
            juce::ValueTree root ("TarnvikOrvaneState");
            root.appendChild (processor.apvts.copyState(), nullptr);
            const auto framework = medianMs (3,
                                             [&]
                                             {
                                                 juce::MemoryBlock data;
                                                 juce::AudioProcessor::copyXmlToBinary (*root.createXml(), data);
                                             });
            std::printf ("%-11s %7zu bytes: the framework's createXml and copyXmlToBinary take %.2f ms for the same "
                         "tree\n",
                         kind, text.size(), framework);
        }

        previousRestore = restore;
        previousSave = save;
    }
}
} // namespace

int main()
{
    // A private home: the processor makes its presets folder there. mkdtemp names and makes it in
    // one step, so two runs side by side never share it.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("state-text-bench-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
        return std::perror ("mkdtemp"), 1;
    const juce::File folder (pattern);
    ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juceInit;

        // A state as the plug-in writes it, read alone: the reader against the framework's parser
        // (which the plug-in no longer gives outside text) followed by ValueTree::fromXml.
        {
            TarnvikOrvaneProcessor processor;
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            const auto* text = static_cast<const char*> (block.getData()) + 8;
            const auto length = block.getSize() - 9;
            constexpr int runs = 20000;
            const auto reader = medianMs (5,
                                          [&]
                                          {
                                              for (int i = 0; i < runs; ++i)
                                                  juce::ignoreUnused (UntrustedXml::parseUtf8 (text, length));
                                          });
            const auto framework = medianMs (5,
                                             [&]
                                             {
                                                 for (int i = 0; i < runs; ++i)
                                                     juce::ignoreUnused (juce::ValueTree::fromXml (*juce::parseXML (
                                                         juce::String::fromUTF8 (text, (int) length))));
                                             });
            std::printf ("a state of %zu bytes as written: the reader %.2f us, the framework's parser and fromXml "
                         "%.2f us\n",
                         length, reader * 1000.0 / runs, framework * 1000.0 / runs);
        }

        run (
            "attributes", [] (size_t bytes) { return attributes (bytes, 64); }, true);
        run (
            "wide", [] (size_t bytes) { return attributes (bytes, UntrustedXml::maxForeignNames); }, true);
        run ("elements", elements, false);
        run ("references", references, false);
        run ("nested", nested, false);
    }

    folder.deleteRecursively();
    return 0;
}
