#pragma once

#include "PrompterCore/speech/SpeechEngineKind.h"

#include <QString>

namespace velmora {

// The name of what listens, as the prompter shows it: the engine that runs here and how the back
// end uses it, never the maker of a platform.
class SpeechEngineLabel {
public:
    // "PocketSphinx" for the classic back end; for the transcriber back end the engine and its
    // utterance-by-utterance mode, translated.
    static QString forKind(SpeechEngineKind kind);
};

} // namespace velmora
