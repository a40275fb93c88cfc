#include "plugin/TarnvikOrvaneProcessor.h"
#include "ui/FolderOpener.h"
#include "ui/TarnvikOrvaneEditor.h"

void TarnvikOrvaneEditor::presetChanged()
{
    JUCE_ASSERT_MESSAGE_THREAD
    updatePresetDisplay();
}

void TarnvikOrvaneEditor::updatePresetDisplay()
{
    const auto& presets = processorRef.presetManager;

    auto text = (presets.getCurrentFactoryIndex() < 0 && presets.getCurrentUserIndex() < 0)
                    ? juce::String ("(no preset)")
                    : presets.getCurrentPresetName();

    if (presets.isModified())
        text << " *";

    presetNavigator.displayedName = text;
    presetNavigator.repaint();
}

namespace
{
// One index over the factory presets followed by the user presets; -1 when neither is current.
int currentCombinedIndex (const PresetManager& presets)
{
    if (presets.getCurrentFactoryIndex() >= 0)
        return presets.getCurrentFactoryIndex();

    if (presets.getCurrentUserIndex() >= 0)
        return PresetManager::numFactoryPresets + presets.getCurrentUserIndex();

    return -1;
}

void loadCombinedIndex (PresetManager& presets, int index)
{
    if (index < PresetManager::numFactoryPresets)
        presets.loadFactoryPreset (index);
    else
        presets.loadUserPreset (index - PresetManager::numFactoryPresets);
}
} // namespace

// The loads notify the listeners, which refreshes the navigator; stepping writes no text itself.
void TarnvikOrvaneEditor::selectNextPreset()
{
    auto& presets = processorRef.presetManager;
    const auto count = PresetManager::numFactoryPresets + (int) presets.getUserPresets().size();
    loadCombinedIndex (presets, (currentCombinedIndex (presets) + 1) % count);
}

void TarnvikOrvaneEditor::selectPreviousPreset()
{
    auto& presets = processorRef.presetManager;
    const auto count = PresetManager::numFactoryPresets + (int) presets.getUserPresets().size();
    loadCombinedIndex (presets, (count - 1 + currentCombinedIndex (presets)) % count);
}

namespace
{
// Submenu texts of the factory categories 1 to 5; category 0 stands at the top level.
const char* const categoryNames[] = {"Kick to Bass", "Vocal to Bed", "Drums to Synth", "Bus / Glue", "Creative"};
constexpr int numCategories = 6;

// Ids 2000 + j run into the commands' ids from 3001 on, so the menu lists the first 1001 presets.
constexpr int maxUserPresetsInMenu = TarnvikOrvaneEditor::savePresetAs - TarnvikOrvaneEditor::userBase;
} // namespace

juce::PopupMenu TarnvikOrvaneEditor::createPresetMenu()
{
    auto& presets = processorRef.presetManager;
    presets.refreshUserPresets();

    const int currentFactory = presets.getCurrentFactoryIndex();
    const int currentUser = presets.getCurrentUserIndex();

    juce::PopupMenu menu;

    for (int category = 0; category < numCategories; ++category)
    {
        juce::PopupMenu submenu;
        auto& target = category == 0 ? menu : submenu;

        for (int row = 0; row < PresetManager::numFactoryPresets; ++row)
        {
            const auto& preset = PresetManager::factoryPresets[(size_t) row];

            if (preset.category == category)
                target.addItem (factoryBase + row, preset.name, true, row == currentFactory);
        }

        if (category > 0 && submenu.getNumItems() > 0)
            menu.addSubMenu (categoryNames[category - 1], submenu, true);
    }

    const auto& userPresets = presets.getUserPresets();

    if (! userPresets.empty())
    {
        juce::PopupMenu userMenu;
        const int count = juce::jmin ((int) userPresets.size(), maxUserPresetsInMenu);

        for (int j = 0; j < count; ++j)
            userMenu.addItem (userBase + j, userPresets[(size_t) j].name, true, j == currentUser);

        menu.addSeparator();
        menu.addSubMenu ("User Presets", userMenu, true);
    }

    menu.addSeparator();
    menu.addItem (savePresetAs, "Save Preset As...");
    menu.addItem (resetToDefault, "Reset to Default");
    menu.addItem (refreshList, "Refresh User Preset List");
    menu.addItem (openFolder, "Open User Preset Folder");
    return menu;
}

void TarnvikOrvaneEditor::showPresetMenu()
{
    // The menu outlives this call; its completion may arrive after the editor has been closed.
    juce::Component::SafePointer<TarnvikOrvaneEditor> safeThis (this);

    createPresetMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetNavigator),
                                      [safeThis] (int itemId)
                                      {
                                          if (safeThis != nullptr)
                                              safeThis->handlePresetMenuResult (itemId);
                                      });
}

void TarnvikOrvaneEditor::handlePresetMenuResult (int itemId)
{
    auto& presets = processorRef.presetManager;

    if (itemId < factoryBase)
        return;

    if (itemId < userBase)
    {
        presets.loadFactoryPreset (itemId - factoryBase);
    }
    else if (itemId < savePresetAs)
    {
        presets.loadUserPreset (itemId - userBase);
    }
    else if (itemId == savePresetAs)
    {
        openSaveDialog();
    }
    else if (itemId == refreshList)
    {
        presets.refreshUserPresets();
    }
    else if (itemId == resetToDefault)
    {
        int row = 0;

        for (int i = 0; i < PresetManager::numFactoryPresets; ++i)
        {
            if (PresetManager::factoryPresets[(size_t) i].category == 0)
            {
                row = i;
                break;
            }
        }

        presets.loadFactoryPreset (row);
    }
    else if (itemId == openFolder)
    {
        showPresetFolder();
    }
}

void TarnvikOrvaneEditor::showPresetFolder()
{
    const auto folder = PresetManager::getPresetFolder();
    if (TVN::openFolderInFileManager (folder))
        return;

    // No file manager: the path, in a field from which it can be copied.
    presetFolderMessage = std::make_unique<juce::AlertWindow> (
        "User Preset Folder",
        "No file manager could be started. The user presets are in this folder:", juce::MessageBoxIconType::InfoIcon,
        nullptr);
    presetFolderMessage->addTextEditor ("path", folder.getFullPathName(), {}, false);
    presetFolderMessage->getTextEditor ("path")->setReadOnly (true);
    presetFolderMessage->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey),
                                    juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<TarnvikOrvaneEditor> safeThis (this);
    juce::Component::SafePointer<juce::AlertWindow> message (presetFolderMessage.get());

    presetFolderMessage->enterModalState (true,
                                          juce::ModalCallbackFunction::create (
                                              [safeThis, message] (int)
                                              {
                                                  if (safeThis != nullptr && message != nullptr
                                                      && safeThis->presetFolderMessage.get() == message.getComponent())
                                                  {
                                                      safeThis->presetFolderMessage.reset();
                                                      safeThis->takeFocusBackFromDialog();
                                                  }
                                              }),
                                          false);
}

void TarnvikOrvaneEditor::openSaveDialog()
{
    saveDialog.reset();
    saveDialog = std::make_unique<juce::AlertWindow> (
        "Save Preset", "Enter a name for the preset:", juce::MessageBoxIconType::QuestionIcon, nullptr);
    saveDialog->addTextEditor ("name", processorRef.presetManager.getCurrentPresetName(), "Preset name:", false);
    saveDialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    saveDialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The framework's dialog puts its buttons first in its focus order, so the keyboard went to
    // "Save": a name typed straight away went nowhere, and Return then saved over the pre-filled
    // preset. With the name field first, whenever the dialog's window gets the focus (at once, or
    // later from the window manager) the field takes the keyboard and selects its text, so typing
    // replaces the pre-filled name.
    saveDialog->getTextEditor ("name")->setExplicitFocusOrder (1);
    for (int i = 0; i < saveDialog->getNumButtons(); ++i)
        saveDialog->getButton (i)->setExplicitFocusOrder (2 + i);

    // The completion arrives asynchronously: after the editor (and with it the dialog) is gone it
    // must do nothing, and a dialog that was replaced by a newer one must not close the newer one.
    // A dialog deleted while modal still reports a result of 0 later.
    juce::Component::SafePointer<TarnvikOrvaneEditor> safeThis (this);
    juce::Component::SafePointer<juce::AlertWindow> dialog (saveDialog.get());

    saveDialog->enterModalState (
        true,
        juce::ModalCallbackFunction::create (
            [safeThis, dialog] (int result)
            {
                if (safeThis != nullptr && dialog != nullptr && safeThis->saveDialog.get() == dialog.getComponent())
                {
                    safeThis->processorRef.presetManager.handleSaveDialogResult (result, safeThis->saveDialog);
                    safeThis->takeFocusBackFromDialog();
                }
            }),
        false);
}

void TarnvikOrvaneEditor::takeFocusBackFromDialog()
{
    // When the dialog's window goes, the X server hands its focus to the root window, not back to
    // ours, and the framework counts our window as unfocused. The next click then asks the window
    // manager to activate it, and the focus that answers arrives after a quick click has already
    // opened a knob's text box: the framework gives the keyboard back to whatever had it before
    // the dialog, and the keys typed into the text box go there. Taking the focus now, while
    // nothing is open, leaves no answer pending for a click to race.
    if (isShowing())
        grabKeyboardFocus();
}
