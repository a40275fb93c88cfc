#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The audio settings' list of input pairs: the list box that the "Active input channels:" caption
// is attached to, anywhere below `root`; nullptr when there is none.
inline juce::ListBox* findInputPairsList (juce::Component& root)
{
    juce::ListBox* found = nullptr;
    std::function<void (juce::Component&)> find = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* label = dynamic_cast<juce::Label*> (child))
                if (label->getText() == "Active input channels:")
                    found = dynamic_cast<juce::ListBox*> (label->getAttachedComponent());
            find (*child);
        }
    };
    find (root);
    return found;
}
