#pragma once

#include "platform/audio/AudioSink.h"

#include <QString>

#include <optional>

namespace velmora {

// One running recognition: it takes audio (its request) and reports results until it gives a
// final result or an error. Results are reported on the recogniser's own thread.
class RecognitionTask : public AudioSink {
public:
    struct Result {
        // The best transcription so far; nothing when the result carries only an error.
        std::optional<QString> transcription;
        bool isFinal = false;
        // Why recognition failed; the task ends with it.
        std::optional<QString> error;
        // How many leading words of a partial transcription the recogniser stands by: later
        // results of the task begin with the same words (a final result included). Nothing
        // from a recogniser that does not say.
        std::optional<int> settledWords;
    };

    // No more audio comes: the task finishes with what it has heard.
    virtual void endAudio() = 0;
    // Ends the task without a further result: once this returns, no result of it is reported.
    virtual void cancel() = 0;
};

} // namespace velmora
