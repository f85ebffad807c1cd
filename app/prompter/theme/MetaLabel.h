#pragma once

#include "app/prompter/theme/Color.h"

#include <QWidget>

namespace velmora {

// A small caption in capitals: the text upper-cased by the Unicode default case mapping (not by
// the locale), in the 11-pixel semibold monospaced font with 1.2 pixels of letter spacing, in
// its tint.
class MetaLabel : public QWidget {
    Q_OBJECT
public:
    MetaLabel(const QString& text, const Color& tint, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    Color tint() const { return m_tint; }
    void setTint(const Color& tint);
    // What is shown.
    QString displayText() const { return m_text.toUpper(); }

    static QFont font();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Color m_tint;
};

} // namespace velmora
