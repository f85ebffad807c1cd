#pragma once

#include "app/theme/Color.h"

#include <QFont>
#include <QWidget>

namespace velmora {

// A line or paragraph of plain text in one of the palette's colours, resolved when it paints.
// Never interpreted as markup.
class ThemeText : public QWidget {
    Q_OBJECT
public:
    ThemeText(const QString& text, const QFont& font, const Color& color, QWidget* parent = nullptr);
    // A paragraph: the text wrapped at word boundaries.
    static ThemeText* paragraph(const QString& text, const QFont& font, const Color& color, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    const Color& color() const { return m_color; }
    void setColor(const Color& color);
    // Wrapped text breaks at word boundaries and grows in height; unwrapped text is elided.
    void setWordWrap(bool on);
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_wordWrap; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int flags() const;
    int textWidth() const;

    QString m_text;
    Color m_color;
    bool m_wordWrap = false;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace velmora
