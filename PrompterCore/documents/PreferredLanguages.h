#pragma once

#include <QStringList>

#include <optional>

namespace velmora {

// The user's preferred languages, most preferred first, as locale identifiers ("sv-SE", "en").
// They come from the system locale; tests put a list of their own in its place.
class PreferredLanguages {
public:
    static QStringList list();
    // True exactly when the first preferred language begins with "sv" (case-sensitive).
    static bool prefersSwedish();

    // Makes list() return `languages` instead of the system's list; std::nullopt restores the
    // system's list.
    static void setOverride(std::optional<QStringList> languages);
};

} // namespace velmora
