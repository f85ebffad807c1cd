#pragma once

#include <QString>

namespace velmora {

// Guesses the language of a text as a locale identifier: "sv-SE" for Swedish, "en-US" when no
// language stands out (empty or too short a text), otherwise the language's code alone ("de").
// Only the first 2000 user-perceived characters count. Stateless; safe on any thread.
class LanguageDetector {
public:
    static QString locale(const QString& text);

    static constexpr qsizetype sampleCharacters = 2000;
};

} // namespace velmora
