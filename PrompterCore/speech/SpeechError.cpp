/*
 * Builds the failure values that the speech code reports, each from a kind, a text for the user
 * and a detail for the log. The functions keep no state. The texts are Swedish source strings
 * looked up when the failure is made, so a failure keeps the language of that moment.
 */
#include "PrompterCore/speech/SpeechError.h"

#include <QCoreApplication>

namespace velmora::SpeechError {

namespace {

// `text` is the lookup key as well as the fallback: Qt returns it unchanged when no installed
// translation matches.
QString translated(const char* text)
{
    return QCoreApplication::translate("SpeechError", text);
}

} // namespace

SpeechFailure unsupportedLocale(const QString& identifier)
{
    // The identifier is filled in after the lookup, so a translation must keep %1. For "sv_SE" the
    // text ends in "för sv_SE" and the detail is "sv_SE".
    return { SpeechFailureKind::UnsupportedLocale, translated("Taligenkänning stöds inte för %1").arg(identifier),
        identifier };
}

SpeechFailure modelUnavailable(const QString& identifier)
{
    return { SpeechFailureKind::ModelUnavailable,
        translated("Språkmodellen för %1 kunde inte laddas ner").arg(identifier), identifier };
}

SpeechFailure audioFormat()
{
    return { SpeechFailureKind::AudioFormat, translated("Kunde inte konfigurera ljudformatet"), {} };
}

SpeechFailure noAudio()
{
    return { SpeechFailureKind::NoAudio, translated("Inget ljud når taligenkänningen — kontrollera mikrofonen"), {} };
}

SpeechFailure noMicrophone(const QString& why)
{
    return { SpeechFailureKind::NoMicrophone,
        translated("Ingen mikrofon att lyssna med — anslut en mikrofon eller välj en i ljudinställningarna"), why };
}

SpeechFailure microphoneRefused(const QString& why)
{
    // Shares its kind with noMicrophone(), so code that looks only at the kind cannot tell the two
    // apart; the text and `why` do.
    return { SpeechFailureKind::NoMicrophone,
        translated("Ljudservern nekade åtkomst till mikrofonen — kontrollera att ljudservern är igång och att "
                   "mikrofonen inte är avstängd"),
        why };
}

SpeechFailure recognizer(const QString& message)
{
    // The message bypasses translation and serves as both text and detail.
    return { SpeechFailureKind::Recognizer, message, message };
}

} // namespace velmora::SpeechError
