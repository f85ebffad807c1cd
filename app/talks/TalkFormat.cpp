#include "app/talks/TalkFormat.h"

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

} // namespace velmora
