#pragma once

#include "app/prompter/PromptMode.h"
#include "app/prompter/PrompterListeningState.h"

#include <QString>

namespace velmora {

// The short status of a prompter for the user ("Lyssnar", "Pausad", ...), from whether it plays,
// where its listening stands, its mode and whether the speaker is off script. A preparing or
// failed microphone shows whether playing or not.
QString followStatusLabel(bool running, PrompterListeningState listening, PromptMode mode, bool isOffScript);

} // namespace velmora
