#pragma once

#include "PrompterCore/speech/VoiceCommand.h"

#include <QStringList>

#include <optional>

namespace velmora {

// Recognises the spoken recording commands in what the follow engine has just heard: "kör" or
// "kör inspelningen" for record, "ta om" or "ta om tagningen" for retake. A phrase counts only
// when its words are the latest words heard and none of them moved the cursor, so reading a
// script that contains these words never gives a command.
class VoiceCommandDetector {
public:
    // The command said, from the engine's run of words that did not move the cursor and its
    // latest words (normalised, oldest first); nothing when no phrase fits.
    static std::optional<VoiceCommand> detect(int consecutiveMisses, const QStringList& recentSpokenWords);

    // Every phrase, its words separated by spaces: what a recogniser must be able to hear.
    static QStringList phrases();
};

} // namespace velmora
