#include "PrompterCore/speech/VoiceCommandDetector.h"

namespace velmora {

namespace {

// Whether `words` ends with `phrase`, word for word.
bool endsWith(const QStringList& words, const QStringList& phrase)
{
    if (words.size() < phrase.size())
        return false;
    return words.mid(words.size() - phrase.size()) == phrase;
}

} // namespace

std::optional<VoiceCommand> VoiceCommandDetector::detect(int consecutiveMisses, const QStringList& recentSpokenWords)
{
    // In the engine's normalised form: lower case, letters and digits only, composed.
    static const QStringList record { QStringLiteral("kör") };
    static const QStringList recordRecording { QStringLiteral("kör"), QStringLiteral("inspelningen") };
    static const QStringList retake { QStringLiteral("ta"), QStringLiteral("om") };
    static const QStringList retakeTake { QStringLiteral("ta"), QStringLiteral("om"), QStringLiteral("tagningen") };

    // "kör" needs exactly one miss and "ta om" exactly two, so that neither fires at the end of a
    // longer run of unheard-of words; the longer phrases need at least as many misses as they
    // have words. No two phrases tested together end alike, so at most one fits.
    if (consecutiveMisses == 1)
        return endsWith(recentSpokenWords, record) ? std::optional(VoiceCommand::record) : std::nullopt;
    if (consecutiveMisses == 2 && endsWith(recentSpokenWords, retake))
        return VoiceCommand::retake;
    if (consecutiveMisses >= 3 && endsWith(recentSpokenWords, retakeTake))
        return VoiceCommand::retake;
    if (consecutiveMisses >= 2 && endsWith(recentSpokenWords, recordRecording))
        return VoiceCommand::record;
    return std::nullopt;
}

} // namespace velmora
