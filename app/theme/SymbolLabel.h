#pragma once

#include "app/theme/Color.h"

#include <QFont>
#include <QWidget>

namespace velmora {

// A symbol and a line of plain text beside it, both in one colour, the symbol as high as the
// font's capitals and letters. Never interpreted as markup.
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(
        const QString& symbol, const QString& text, const QFont& font, const Color& color, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    QString text() const { return m_text; }
    void setText(const QString& text);
    void setColor(const Color& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double symbolSize() const;

    QString m_symbol;
    QString m_text;
    Color m_color;
};

} // namespace velmora
