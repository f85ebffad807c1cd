#pragma once

#include <QStringList>

namespace velmora {

// What one recognition update adds: words that became final (never delivered as final twice)
// and the current guess for the words after them, which replaces the previous guess.
struct TranscriptUpdate {
    QStringList newlyFinalWords;
    QStringList volatileWords;

    bool isEmpty() const { return newlyFinalWords.isEmpty() && volatileWords.isEmpty(); }
    bool operator==(const TranscriptUpdate&) const = default;
};

} // namespace velmora
