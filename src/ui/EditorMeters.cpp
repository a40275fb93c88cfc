#include "ui/TarnvikOrvaneEditor.h"

void TarnvikOrvaneEditor::timerCallback()
{
    // The level labels, the readout and the status line are not driven yet; for now the tick only
    // delivers preset notifications that arrived off the message thread.
    if (presetDisplayPending.exchange (false, std::memory_order_acquire))
        updatePresetDisplay();
}
