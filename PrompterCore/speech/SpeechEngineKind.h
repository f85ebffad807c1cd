#pragma once

#include "platform/foundation/NamedCases.h"

namespace velmora {

// The recogniser back end a speech session listens with. Named by rawValue() in the log.
enum class SpeechEngineKind { transcriber, sfSpeech };

template<> struct CaseNames<SpeechEngineKind> {
    static const NamedCases<SpeechEngineKind, 2>& cases()
    {
        static const NamedCases<SpeechEngineKind, 2> table("SpeechEngineKind",
            { {
                { SpeechEngineKind::transcriber, "transcriber", nullptr },
                { SpeechEngineKind::sfSpeech, "sfSpeech", nullptr },
            } });
        return table;
    }
};

} // namespace velmora
