#include "standalone/SettingsFile.h"

#include "io/UntrustedFiles.h"
#include "io/UntrustedXml.h"

namespace
{
// The framework's settings file format, so that settings saved by earlier versions still load.
constexpr const char* fileTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

// The settings hold the processor's state in base64, which is a third larger than the state's own
// largest text, besides the device's set-up and a few numbers.
constexpr size_t maxFileBytes = 1024 * 1024;

bool looksLikeXml (const juce::String& value) { return value.trimStart().startsWithChar ('<'); }

juce::ValueTree parseValue (const juce::String& value)
{
    if (! looksLikeXml (value))
        return {};

    const auto utf8 = value.toUTF8();
    return UntrustedXml::parseUtf8 (utf8.getAddress(), utf8.sizeInBytes() - 1);
}

juce::String xmlText (const juce::ValueTree& tree)
{
    const auto xml = tree.createXml();
    return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                          : juce::String();
}
} // namespace

SettingsFile::SettingsFile (juce::File settingsFile, int millisecondsBeforeSaving)
    : file (std::move (settingsFile)),
      delayMs (millisecondsBeforeSaving)
{
    // The file is outside text: a FIFO at its name would block the start, a device would never
    // end, and the framework's own parser recurses once per nesting level, so a damaged file
    // nested deep enough would end the app at every start. A file that is refused gives the
    // defaults, as no file does.
    const auto bytes = UntrustedFiles::readRegularFile (file, maxFileBytes);
    if (! bytes.has_value())
        return;

    const auto doc = UntrustedXml::parseUtf8 (bytes->getData(), bytes->getSize(), maxFileBytes);
    if (! doc.hasType (fileTag))
        return;

    for (const auto& e : doc)
    {
        if (! e.hasType (valueTag))
            continue;

        const auto name = e[nameAttribute].toString();
        if (name.isEmpty())
            continue;

        if (e.getNumChildren() > 0)
        {
            getAllProperties().set (name, xmlText (e.getChild (0)));
        }
        else if (auto value = e[valueAttribute].toString(); ! looksLikeXml (value))
        {
            getAllProperties().set (name, value);
        }
        else if (auto tree = parseValue (value); tree.isValid())
        {
            // The framework reads such a value again as XML (the audio device's set-up): it gets
            // the text of a tree this reader took, never the file's own.
            getAllProperties().set (name, xmlText (tree));
        }
    }
}

SettingsFile::~SettingsFile()
{
    stopTimer();
    saveIfNeeded();
}

juce::String SettingsFile::toText()
{
    juce::XmlElement doc (fileTag);
    auto& props = getAllProperties();

    for (int i = 0; i < props.size(); ++i)
    {
        auto* e = doc.createNewChildElement (valueTag);
        e->setAttribute (nameAttribute, props.getAllKeys()[i]);

        // A value that is XML itself (the audio device's set-up, the processor's state) is kept as
        // a child element, as the framework keeps it.
        if (auto child = parseValue (props.getAllValues()[i]).createXml())
            e->addChildElement (child.release());
        else
            e->setAttribute (valueAttribute, props.getAllValues()[i]);
    }

    return doc.toString();
}

bool SettingsFile::saveIfNeeded()
{
    const juce::ScopedLock sl (getLock());

    if (! needsWriting)
        return true;

    stopTimer();

    // Only a regular file (or a link, which is replaced, never written through) gives way to the
    // settings: a FIFO, a device or a folder at the name stays as it is, and the save fails.
    if (file == juce::File() || ! file.getParentDirectory().createDirectory() || ! UntrustedFiles::mayBeReplaced (file))
        return false;

    // The string is kept whole while it is written: a pointer taken from a temporary would point
    // into freed memory by the time its bytes are read.
    const auto text = toText();
    const auto utf8 = text.toUTF8();
    const auto numBytes = utf8.sizeInBytes() - 1;

    // What could not be read back is not written either: the old settings are worth more.
    if (numBytes > maxFileBytes || ! UntrustedFiles::replaceFileContents (file, utf8.getAddress(), numBytes))
        return false;

    needsWriting = false;
    return true;
}

void SettingsFile::propertyChanged()
{
    needsWriting = true;

    if (delayMs > 0)
        startTimer (delayMs);
    else
        saveIfNeeded();
}

void SettingsFile::timerCallback() { saveIfNeeded(); }
