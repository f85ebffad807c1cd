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

// In the engine's normalised form: lower case, letters and digits only, composed.
const QStringList record { QStringLiteral("kör") };
const QStringList recordRecording { QStringLiteral("kör"), QStringLiteral("inspelningen") };
const QStringList retake { QStringLiteral("ta"), QStringLiteral("om") };
const QStringList retakeTake { QStringLiteral("ta"), QStringLiteral("om"), QStringLiteral("tagningen") };

} // namespace

QStringList VoiceCommandDetector::phrases()
{
    QStringList out;
    for (const QStringList* phrase : { &record, &recordRecording, &retake, &retakeTake })
        out.append(phrase->join(u' '));
    return out;
}

std::optional<VoiceCommand> VoiceCommandDetector::detect(int consecutiveMisses, const QStringList& recentSpokenWords)
{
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
