// ctest-labels: prompter
#include "app/prompter/FollowStatusLabel.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;

// Every row of the status table: playing or not, the listening state, the mode and off script.
TEST(FollowStatusLabelTest, TheLabelOfEachStateOfAPrompter)
{
    using L = PrompterListeningState;
    using M = PromptMode;
    // The rows show which state wins. While running, Recovering in Voice gives "Ansluter igen"
    // even with offScript set, whereas Listening with offScript gives "Håller platsen" in both
    // voice modes. When not running, Failed and Preparing keep their own text, while the Inactive,
    // Listening and Recovering rows give "Pausad".
    const struct {
        bool running;
        L listening;
        M mode;
        bool offScript;
        // Holds UTF-8 bytes, so the loop decodes it with fromUtf8; a Latin-1 conversion would
        // garble letters such as ö.
        const char* label;
    } cases[] = {
        { true, L::Inactive, M::Voice, false, "Lyssnar" },
        { true, L::Inactive, M::Hybrid, false, "Lyssnar" },
        { true, L::Inactive, M::Manual, false, "Manuell" },
        { true, L::Inactive, M::Wpm, false, "Fast takt" },
        { true, L::Preparing, M::Hybrid, false, "Förbereder mikrofonen" },
        { true, L::Listening, M::Hybrid, true, "Håller platsen" },
        { true, L::Listening, M::Voice, true, "Håller platsen" },
        { true, L::Listening, M::Hybrid, false, "Följer mjukt" },
        { true, L::Listening, M::Voice, false, "Lyssnar" },
        { true, L::Recovering, M::Hybrid, false, "Fortsätter mjukt · ansluter igen" },
        { true, L::Recovering, M::Voice, true, "Ansluter igen" },
        { true, L::Failed, M::Voice, false, "Mikrofonen behöver hjälp" },
        { false, L::Failed, M::Hybrid, false, "Mikrofonen behöver hjälp" },
        { false, L::Preparing, M::Voice, false, "Förbereder mikrofonen" },
        { false, L::Inactive, M::Wpm, false, "Pausad" },
        { false, L::Listening, M::Hybrid, true, "Pausad" },
        { false, L::Recovering, M::Voice, false, "Pausad" },
    };
    // The streamed values tell which row failed, since the rows share one assertion, and EXPECT_EQ
    // lets the remaining rows run after a mismatch.
    for (const auto& c : cases) {
        EXPECT_EQ(followStatusLabel(c.running, c.listening, c.mode, c.offScript), QString::fromUtf8(c.label))
            << c.running << " " << int(c.listening) << " " << rawValue(c.mode).toStdString() << " " << c.offScript;
    }
}
