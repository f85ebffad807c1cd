/*
 * Keeps a caption as given beside the capitals it displays, since upper-casing cannot be undone:
 * "straße" is shown as "STRASSE".
 */
#include "app/theme/MetaLabel.h"

#include "app/theme/ThemeFont.h"

namespace velmora {

MetaLabel::MetaLabel(const QString& caption, const Color& tint, QWidget* parent)
    : ThemeText(caption.toUpper(), captionFont(), tint, parent)
    , m_caption(caption)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MetaLabel::setCaption(const QString& caption)
{
    // Both copies change together, so caption() and displayText() stay in step.
    m_caption = caption;
    setText(caption.toUpper());
}

QFont MetaLabel::captionFont()
{
    QFont font = ThemeFont::system(11, QFont::DemiBold, ThemeFont::Design::Monospaced);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    return font;
}

} // namespace velmora
