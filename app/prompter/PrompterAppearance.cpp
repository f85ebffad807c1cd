/*
 * Routes every change of an appearance value through changeAndNotify(), with the field, the new
 * value and the signal to emit, so single setters, apply() and load() all notify in the same way.
 * Reading starts in load(), which hands a readable record to apply(), and that calls the setters
 * one by one. Saving is separate: store() writes the current values, and no setter calls it.
 */
#include "app/prompter/PrompterAppearance.h"

#include "app/prompter/ChangeAndNotify.h"

namespace velmora {

PrompterAppearance::PrompterAppearance(QObject* parent)
    : QObject(parent)
{
}

void PrompterAppearance::setFontSize(double size)
{
    changeAndNotify(this, m_values.fontSize, size, &PrompterAppearance::fontSizeChanged);
}

void PrompterAppearance::setTypeface(PrompterTypeface typeface)
{
    changeAndNotify(this, m_values.typeface, typeface, &PrompterAppearance::typefaceChanged);
}

void PrompterAppearance::setFontWeight(PrompterFontWeight weight)
{
    changeAndNotify(this, m_values.fontWeight, weight, &PrompterAppearance::fontWeightChanged);
}

void PrompterAppearance::setLineHeight(double multiple)
{
    changeAndNotify(this, m_values.lineHeight, multiple, &PrompterAppearance::lineHeightChanged);
}

void PrompterAppearance::setParagraphSpacing(double multiple)
{
    changeAndNotify(this, m_values.paragraphSpacing, multiple, &PrompterAppearance::paragraphSpacingChanged);
}

void PrompterAppearance::setTextWidth(double share)
{
    changeAndNotify(this, m_values.textWidth, share, &PrompterAppearance::textWidthChanged);
}

void PrompterAppearance::setTextAlignment(PrompterTextAlignment alignment)
{
    changeAndNotify(this, m_values.textAlignment, alignment, &PrompterAppearance::textAlignmentChanged);
}

void PrompterAppearance::setFocusFraction(double share)
{
    changeAndNotify(this, m_values.focusFraction, share, &PrompterAppearance::focusFractionChanged);
}

void PrompterAppearance::setDimReadText(bool on)
{
    changeAndNotify(this, m_values.dimReadText, on, &PrompterAppearance::dimReadTextChanged);
}

void PrompterAppearance::setHighlightCurrentWord(bool on)
{
    changeAndNotify(this, m_values.highlightCurrentWord, on, &PrompterAppearance::highlightCurrentWordChanged);
}

void PrompterAppearance::setShowFocusGuide(bool on)
{
    changeAndNotify(this, m_values.showFocusGuide, on, &PrompterAppearance::showFocusGuideChanged);
}

// Signals go out between the steps, so a directly connected listener to an early one, such as
// fontSizeChanged(), sees the new size together with the old typeface and other later values. The
// set is complete only when this returns.
void PrompterAppearance::apply(const StoredPrompterAppearance& values)
{
    setFontSize(values.fontSize);
    setTypeface(values.typeface);
    setFontWeight(values.fontWeight);
    setLineHeight(values.lineHeight);
    setParagraphSpacing(values.paragraphSpacing);
    setTextWidth(values.textWidth);
    setTextAlignment(values.textAlignment);
    setFocusFraction(values.focusFraction);
    setDimReadText(values.dimReadText);
    setHighlightCurrentWord(values.highlightCurrentWord);
    setShowFocusGuide(values.showFocusGuide);
}

void PrompterAppearance::load(const Settings& settings)
{
    // Without a readable record no setter runs and no signal goes out, so a fresh object keeps its
    // defaults.
    if (const std::optional<StoredPrompterAppearance> stored = StoredPrompterAppearance::load(settings))
        apply(*stored);
}

void PrompterAppearance::store(Settings& settings) const
{
    m_values.store(settings);
}

} // namespace velmora
