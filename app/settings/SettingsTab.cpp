/*
 * Ties each settings pane to a stored raw value and a label, and reads and writes the selected
 * pane through that table.
 */
#include "app/settings/SettingsTab.h"

#include "platform/settings/Settings.h"

namespace velmora {

const NamedCases<SettingsTab, 5>& CaseNames<SettingsTab>::cases()
{
    // Built on the first call and shared from then on. QT_TRANSLATE_NOOP only marks the labels for
    // translation and leaves the text as it is. The raw values are what gets stored, so changing
    // one makes earlier stored choices fall back to General.
    static const NamedCases<SettingsTab, 5> table("SettingsTab",
        { {
            { SettingsTab::General, "general", QT_TRANSLATE_NOOP("SettingsTab", "Allmänt") },
            { SettingsTab::Account, "account", QT_TRANSLATE_NOOP("SettingsTab", "Konto") },
            { SettingsTab::AI, "ai", QT_TRANSLATE_NOOP("SettingsTab", "AI") },
            { SettingsTab::Updates, "updates", QT_TRANSLATE_NOOP("SettingsTab", "Uppdateringar") },
            { SettingsTab::About, "about", QT_TRANSLATE_NOOP("SettingsTab", "Om") },
        } });
    return table;
}

SettingsTab StoredSettingsTab::read(const Settings& settings)
{
    const QVariant stored = settings.value(QLatin1String(key));
    // A value of another type is not converted to text but counts as nothing stored.
    if (stored.typeId() != QMetaType::QString)
        return SettingsTab::General;
    return fromRawValue<SettingsTab>(stored.toString()).value_or(SettingsTab::General);
}

void StoredSettingsTab::write(Settings& settings, SettingsTab tab)
{
    settings.setValue(QLatin1String(key), rawValue(tab));
}

} // namespace velmora
