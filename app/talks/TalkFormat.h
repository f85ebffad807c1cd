#pragma once

#include "PrompterCore/documents/SlidePrompt.h"
#include "PrompterCore/documents/SlideTheme.h"
#include "PrompterCore/documents/Talk.h"

#include <QCoreApplication>
#include <QString>

namespace velmora {

// The labels that the editor, the slide thumbnails and the stage show for a slide's kind of
// prompt and for a talk's theme, translated for the current language.
class TalkFormat {
    Q_DECLARE_TR_FUNCTIONS(TalkFormat)

public:
    // "Manus", "Stödord" or "Fritt", whatever the prompt holds.
    static QString promptLabel(const SlidePrompt& prompt);
    static QString promptLabel(SlidePrompt::Case kind);
    // "Varm", "Mörk", "Ljus" or "Natur".
    static QString themeLabel(SlideTheme theme);

    // The pace at which a talk's length is shown, in words per minute.
    static constexpr double shownPace = 140;
    // The talk's length at that pace in whole minutes, halves rounded up, never less than 1.
    static qint64 estimatedMinutes(const Talk& talk);
    // `seconds` in whole minutes, as above.
    static qint64 minutes(double seconds);
    // "ca 3 min".
    static QString durationText(const Talk& talk);
    static QString durationText(double seconds);
    // "2 slides · ca 1 min".
    static QString summary(const Talk& talk);
};

} // namespace velmora
