#pragma once

#include "platform/foundation/NamedCases.h"

namespace velmora {

class Settings;

// The panes of the settings window, in their order. Raw values "general", "account", "ai",
// "updates", "about".
enum class SettingsTab { General, Account, AI, Updates, About };

template<> struct CaseNames<SettingsTab> {
    static const NamedCases<SettingsTab, 5>& cases();
};

// The settings window's selected pane, kept in the user defaults and shared with the menu item
// that opens the window on the account pane.
class StoredSettingsTab {
public:
    static constexpr const char* key = "velmora.settingsTab";

    // The stored pane; General when none is stored or the stored text names none.
    static SettingsTab read(const Settings& settings);
    static void write(Settings& settings, SettingsTab tab);
};

} // namespace velmora
