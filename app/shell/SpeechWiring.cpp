/*
 * Assembles the speech services from PocketSphinx, the installed models and the microphone.
 * services() returns a permission check and a session factory; each session the factory makes gets
 * a fresh set of back ends from backends(). Nothing is kept between calls, as state travels in the
 * lambdas' captures.
 */
#include "app/shell/SpeechWiring.h"

#include "platform/audio/MicrophoneInput.h"
#include "platform/logging/Logging.h"
#include "platform/pocketsphinx/PocketSphinxRecognizer.h"
#include "platform/speech/TranscriberModelInventory.h"

namespace velmora {

SpeechServices SpeechWiring::services(Clock& clock, const SpeechModelInventory& models)
{
    SpeechServices services;
    services.requestPermissions = &SpeechWiring::requestPermissions;
    // The clock is captured by reference and the models by value: the factory may outlive the
    // caller's inventory, but not the clock.
    services.makeSession
        = [&clock, models](const TokenizedScript& script, const QLocale& locale, const FollowConfig& config) {
              return std::unique_ptr<ListeningSession>(
                  std::make_unique<SpeechSession>(script, locale, config, clock, backends(models)));
          };
    return services;
}

SpeechServices SpeechWiring::services(Clock& clock)
{
    return services(clock, SpeechModelInventory::installed());
}

SpeechSession::Backends SpeechWiring::backends(const SpeechModelInventory& models)
{
    return backends(models, PocketSphinxRecognizer::Tuning());
}

SpeechSession::Backends SpeechWiring::backends(
    const SpeechModelInventory& models, const PocketSphinxRecognizer::Tuning& tuning)
{
    // Copies of the models and tuning are captured because the recogniser factory runs after this
    // method has returned.
    const auto recognizers = [models, tuning](const QLocale& locale) -> std::unique_ptr<SpeechRecognizer> {
        return PocketSphinxRecognizer::create(locale, models, tuning);
    };
    // One factory fills both recogniser slots. The microphone object is made only when its factory
    // is called.
    return SpeechSession::Backends {
        TranscriberModelInventory(models),
        models,
        recognizers,
        recognizers,
        []() -> std::unique_ptr<AudioInput> { return std::make_unique<MicrophoneInput>(); },
    };
}

QCoro::Task<SpeechResult> SpeechWiring::requestPermissions()
{
    if (!MicrophoneInput::anyDeviceListed()) {
        qCInfo(lcSpeech) << "no audio input device: listening is not possible";
        co_return SpeechError::noMicrophone(QStringLiteral("the sound system lists no audio input"));
    }
    co_return SpeechResult();
}

} // namespace velmora
