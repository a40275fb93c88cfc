#include "standalone/SettingsFile.h"

#include "io/UntrustedFiles.h"

namespace
{
// The framework's settings file format, so that settings saved by earlier versions still load.
constexpr const char* fileTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";
} // namespace

SettingsFile::SettingsFile (juce::File settingsFile, int millisecondsBeforeSaving)
    : file (std::move (settingsFile)),
      delayMs (millisecondsBeforeSaving)
{
    if (auto doc = juce::parseXMLIfTagMatches (file, fileTag))
    {
        for (auto* e : doc->getChildWithTagNameIterator (valueTag))
        {
            const auto name = e->getStringAttribute (nameAttribute);

            if (name.isNotEmpty())
                getAllProperties().set (name, e->getFirstChildElement() != nullptr
                                                  ? e->getFirstChildElement()->toString (
                                                      juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                  : e->getStringAttribute (valueAttribute));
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
        if (auto child = juce::parseXML (props.getAllValues()[i]))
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

    if (file == juce::File() || ! file.getParentDirectory().createDirectory())
        return false;

    // The string is kept whole while it is written: a pointer taken from a temporary would point
    // into freed memory by the time its bytes are read.
    const auto text = toText();
    const auto utf8 = text.toUTF8();

    if (! UntrustedFiles::replaceFileContents (file, utf8.getAddress(), utf8.sizeInBytes() - 1))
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
