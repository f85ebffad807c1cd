/*
 * Turns prompt kinds, themes and lengths into translated text for display. The overloads that take
 * a talk first ask it for its duration at shownPace, and every length then passes through
 * minutes(), so the texts agree on rounding.
 */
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
    // Reached only with a value outside the enumerators; the switch has no default, so compilers
    // can warn when a new kind lacks a case.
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

// The floor makes 20 s, which rounds to 0, count as 1 minute.
qint64 TalkFormat::minutes(double seconds)
{
    // std::llround rounds halves away from zero: 90 s is 2 minutes.
    return std::max<qint64>(1, std::llround(seconds / 60.0));
}

qint64 TalkFormat::estimatedMinutes(const Talk& talk)
{
    return minutes(talk.estimatedDuration(shownPace));
}

QString TalkFormat::durationText(const Talk& talk)
{
    return durationText(talk.estimatedDuration(shownPace));
}

QString TalkFormat::durationText(double seconds)
{
    return tr("ca %1 min").arg(minutes(seconds));
}

QString TalkFormat::summary(const Talk& talk)
{
    return tr("%1 slides · ca %2 min").arg(qint64(talk.slides.size())).arg(estimatedMinutes(talk));
}

} // namespace velmora
