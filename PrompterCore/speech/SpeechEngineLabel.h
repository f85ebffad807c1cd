#pragma once

#include <QString>

namespace velmora {

// The name of the recogniser that listens, as the prompter shows it: the engine itself, not
// the maker of a platform. Not localised.
class SpeechEngineLabel {
public:
    // The classic recogniser back end (SFSpeechBackend).
    static QString classicRecognizer();
};

} // namespace velmora
