/*
 * Ties each prompt mode to a stored raw name and a translatable label in one table built on first
 * use.
 */
#include "app/prompter/PromptMode.h"

namespace velmora {

const NamedCases<PromptMode, 4>& CaseNames<PromptMode>::cases()
{
    // Saved settings hold the raw names, so renaming one makes older values unreadable.
    static const NamedCases<PromptMode, 4> table("PromptMode",
        { {
            { PromptMode::Manual, "manual", QT_TRANSLATE_NOOP("PromptMode", "Manuell") },
            { PromptMode::Wpm, "wpm", QT_TRANSLATE_NOOP("PromptMode", "Fast takt") },
            { PromptMode::Voice, "voice", QT_TRANSLATE_NOOP("PromptMode", "Röstföljning") },
            { PromptMode::Hybrid, "hybrid", QT_TRANSLATE_NOOP("PromptMode", "Hybrid") },
        } });
    return table;
}

bool usesVoice(PromptMode mode)
{
    return mode == PromptMode::Voice || mode == PromptMode::Hybrid;
}

} // namespace velmora
