#pragma once

#include "app/prompter/PrompterFontWeight.h"
#include "app/prompter/PrompterTextAlignment.h"
#include "app/prompter/PrompterTypeface.h"
#include "app/prompter/StoredPrompterAppearance.h"

#include <QObject>

namespace velmora {

class Settings;

// How a prompter's text reads: the eleven appearance values, live. Several prompters may show
// one appearance (the rig display shows the panel's), so a change made through any of them
// reaches every view at once; nothing is copied per frame.
//
// A value set to what it already is notifies nobody. Nothing here writes the stored record on
// its own: store() does, when its owner asks. Main thread only.
class PrompterAppearance final : public QObject {
    Q_OBJECT
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(PrompterTypeface typeface READ typeface WRITE setTypeface NOTIFY typefaceChanged)
    Q_PROPERTY(PrompterFontWeight fontWeight READ fontWeight WRITE setFontWeight NOTIFY fontWeightChanged)
    Q_PROPERTY(double lineHeight READ lineHeight WRITE setLineHeight NOTIFY lineHeightChanged)
    Q_PROPERTY(double paragraphSpacing READ paragraphSpacing WRITE setParagraphSpacing NOTIFY paragraphSpacingChanged)
    Q_PROPERTY(double textWidth READ textWidth WRITE setTextWidth NOTIFY textWidthChanged)
    Q_PROPERTY(
        PrompterTextAlignment textAlignment READ textAlignment WRITE setTextAlignment NOTIFY textAlignmentChanged)
    Q_PROPERTY(double focusFraction READ focusFraction WRITE setFocusFraction NOTIFY focusFractionChanged)
    Q_PROPERTY(bool dimReadText READ dimReadText WRITE setDimReadText NOTIFY dimReadTextChanged)
    Q_PROPERTY(bool highlightCurrentWord READ highlightCurrentWord WRITE setHighlightCurrentWord NOTIFY
            highlightCurrentWordChanged)
    Q_PROPERTY(bool showFocusGuide READ showFocusGuide WRITE setShowFocusGuide NOTIFY showFocusGuideChanged)

public:
    // The default appearance.
    explicit PrompterAppearance(QObject* parent = nullptr);

    double fontSize() const { return m_values.fontSize; }
    void setFontSize(double size);
    PrompterTypeface typeface() const { return m_values.typeface; }
    void setTypeface(PrompterTypeface typeface);
    PrompterFontWeight fontWeight() const { return m_values.fontWeight; }
    void setFontWeight(PrompterFontWeight weight);
    double lineHeight() const { return m_values.lineHeight; }
    void setLineHeight(double multiple);
    double paragraphSpacing() const { return m_values.paragraphSpacing; }
    void setParagraphSpacing(double multiple);
    double textWidth() const { return m_values.textWidth; }
    void setTextWidth(double share);
    PrompterTextAlignment textAlignment() const { return m_values.textAlignment; }
    void setTextAlignment(PrompterTextAlignment alignment);
    double focusFraction() const { return m_values.focusFraction; }
    void setFocusFraction(double share);
    bool dimReadText() const { return m_values.dimReadText; }
    void setDimReadText(bool on);
    bool highlightCurrentWord() const { return m_values.highlightCurrentWord; }
    void setHighlightCurrentWord(bool on);
    bool showFocusGuide() const { return m_values.showFocusGuide; }
    void setShowFocusGuide(bool on);

    // The eleven values at once.
    const StoredPrompterAppearance& values() const { return m_values; }
    // Takes every value, in the order fontSize, typeface, fontWeight, lineHeight, paragraphSpacing,
    // textWidth, textAlignment, focusFraction, dimReadText, highlightCurrentWord, showFocusGuide;
    // only the values that differ notify.
    void apply(const StoredPrompterAppearance& values);

    // Takes the record "prompterAppearance.v2" when one can be read; otherwise keeps the values.
    // Writes nothing.
    void load(const Settings& settings);
    // Writes the record "prompterAppearance.v2" with the current values.
    void store(Settings& settings) const;

signals:
    void fontSizeChanged();
    void typefaceChanged();
    void fontWeightChanged();
    void lineHeightChanged();
    void paragraphSpacingChanged();
    void textWidthChanged();
    void textAlignmentChanged();
    void focusFractionChanged();
    void dimReadTextChanged();
    void highlightCurrentWordChanged();
    void showFocusGuideChanged();

private:
    StoredPrompterAppearance m_values;
};

} // namespace velmora
