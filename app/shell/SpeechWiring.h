#pragma once

#include "PrompterCore/speech/ListeningSession.h"
#include "PrompterCore/speech/SpeechSession.h"
#include "platform/clock/Clock.h"
#include "platform/pocketsphinx/PocketSphinxRecognizer.h"
#include "platform/speech/SpeechModelInventory.h"

namespace velmora {

// The application's speech: sessions that listen with PocketSphinx on the installed models and
// the default microphone. The composition root owns the clock and hands out these services.
class SpeechWiring {
public:
    // Permission and sessions on `models`, every timed wait on `clock` (which must outlive every
    // session made).
    static SpeechServices services(Clock& clock, const SpeechModelInventory& models);
    // The same on the models installed on this machine.
    static SpeechServices services(Clock& clock);

    // What a session listens with: PocketSphinx recognisers on `models` for both back ends and
    // the default microphone.
    static SpeechSession::Backends backends(const SpeechModelInventory& models);
    // The same with the recognisers tuned otherwise (measurements).
    static SpeechSession::Backends backends(
        const SpeechModelInventory& models, const PocketSphinxRecognizer::Tuning& tuning);

    // Whether listening is possible here: recognition runs on this machine and needs no
    // permission; the microphone is there when the sound system lists an audio input.
    static QCoro::Task<SpeechResult> requestPermissions();
};

} // namespace velmora
