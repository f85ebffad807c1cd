#include "app/talks/TalkFormat.h"

#include <algorithm>
#include <cmath>

namespace velmora {

QString TalkFormat::promptLabel(const SlidePrompt& prompt)
{
    return promptLabel(prompt.kind());
}

QString TalkFormat::promptLabel(SlidePrompt::Case kind)
{
    switch (kind) {
    case SlidePrompt::Case::Script:
        return tr("Manus");
    case SlidePrompt::Case::Keywords:
        return tr("Stödord");
    case SlidePrompt::Case::Free:
        return tr("Fritt");
    }
    return tr("Fritt");
}

QString TalkFormat::themeLabel(SlideTheme theme)
{
    switch (theme) {
    case SlideTheme::Warm:
        return tr("Varm");
    case SlideTheme::Dark:
        return tr("Mörk");
    case SlideTheme::Light:
        return tr("Ljus");
    case SlideTheme::Nature:
        return tr("Natur");
    }
    return tr("Varm");
}

qint64 TalkFormat::estimatedMinutes(const Talk& talk)
{
    // std::llround rounds halves away from zero: 90 s is 2 minutes.
    return std::max<qint64>(1, std::llround(talk.estimatedDuration(shownPace) / 60.0));
}

QString TalkFormat::durationText(const Talk& talk)
{
    return tr("ca %1 min").arg(estimatedMinutes(talk));
}

QString TalkFormat::summary(const Talk& talk)
{
    return tr("%1 slides · ca %2 min").arg(qint64(talk.slides.size())).arg(estimatedMinutes(talk));
}

} // namespace velmora
