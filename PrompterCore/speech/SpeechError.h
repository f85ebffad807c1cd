#pragma once

#include "platform/foundation/Result.h"

#include <QString>

namespace velmora {

// Why listening failed or stopped.
enum class SpeechFailureKind {
    UnsupportedLocale, // detail: the locale's identifier
    ModelUnavailable, // detail: the locale's identifier
    AudioFormat,
    NoAudio,
    NoMicrophone, // no audio input to listen with, or the sound server refused it; detail: why
    Recognizer, // the recogniser's or the audio input's own error; its message is the text
};

// A speech failure: its kind, the Swedish text the user sees (translated under the context
// "SpeechError") and a detail for the log.
using SpeechFailure = Failure<SpeechFailureKind>;
// The outcome of starting to listen.
using SpeechResult = Result<void, SpeechFailureKind>;

namespace SpeechError {

SpeechFailure unsupportedLocale(const QString& identifier);
SpeechFailure modelUnavailable(const QString& identifier);
SpeechFailure audioFormat();
SpeechFailure noAudio();
// Listening is not possible: no audio input exists.
SpeechFailure noMicrophone(const QString& why);
// Listening is not possible: the sound server would not open the microphone.
SpeechFailure microphoneRefused(const QString& why);
// The recogniser's own error, worded as the recogniser words it.
SpeechFailure recognizer(const QString& message);

} // namespace SpeechError

} // namespace velmora
