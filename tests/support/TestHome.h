#pragma once

#include <juce_events/juce_events.h>

#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

// Points HOME at a fresh temporary folder for the lifetime of the object, so that everything the
// code under test writes to the user's application-data folder lands there and is removed
// afterwards. The real user's folder is never touched, and test programs that CTest runs side by
// side never share a home: the folder is made by mkdtemp.
class TestHome
{
    // First, so that it is made before HOME points at it and removed after HOME is put back.
    TemporaryFolder home{"tvn-home-"};
    ScopedEnvironment homeVariable{"HOME", home.folder.getFullPathName()};

public:
    juce::File presetFolder() const { return folder.getChildFile (".config/Tarnvik/Orvane/Presets"); }

    const juce::File folder = home.folder;
};
