#pragma once

#include "platform/foundation/NamedCases.h"

namespace velmora {

// How a prompter moves the text: only when the user scrolls (Manual), at the set pace (Wpm),
// keeping the spoken word on the reading line (Voice), or at a pace that follows the speaker and
// glides on through pauses (Hybrid).
// Stored by raw value (rawValue(), fromRawValue<PromptMode>()), shown by label().
enum class PromptMode { Manual, Wpm, Voice, Hybrid };

template<> struct CaseNames<PromptMode> {
    static const NamedCases<PromptMode, 4>& cases();
};

// True for the modes that listen to the speaker (voice and hybrid).
bool usesVoice(PromptMode mode);

} // namespace velmora
