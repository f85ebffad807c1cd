#pragma once

#include "PrompterCore/documents/SlidePrompt.h"
#include "PrompterCore/documents/SlideTheme.h"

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
};

} // namespace velmora
