#pragma once

#include "app/theme/ThemeText.h"

namespace velmora {

// A small caption in capitals: the text upper-cased by the Unicode default case mapping (not by
// the locale), in the 11-pixel semibold monospaced font with 1.2 pixels of letter spacing, in
// its tint.
class MetaLabel : public ThemeText {
    Q_OBJECT
public:
    MetaLabel(const QString& caption, const Color& tint, QWidget* parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);
    void setTint(const Color& tint) { setColor(tint); }
    // What is shown.
    QString displayText() const { return text(); }

    static QFont captionFont();

private:
    QString m_caption;
};

} // namespace velmora
