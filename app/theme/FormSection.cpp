/*
 * Lays out an optional header, a card of rows and an optional footer in one column. The card
 * widget only holds the rows: its background, border and the hairlines between rows are painted by
 * the section itself, beneath its children. Both addRow forms end in a padded frame stacked in the
 * card, and paintEvent walks those frames to place the lines.
 */
#include "app/theme/FormSection.h"

#include "app/theme/Color.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace velmora {

namespace {

constexpr int rowPaddingH = 14;
constexpr int rowPaddingV = 10;

} // namespace

FormSection::FormSection(const QString& header, QWidget* parent)
    : QWidget(parent)
    , m_card(new QWidget(this))
    , m_rows(new QVBoxLayout(m_card))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!header.isEmpty()) {
        auto* title = new ThemeText(header, ThemeFont::system(12, QFont::DemiBold), Color::sSecondary(), this);
        title->setContentsMargins(4, 0, 4, 0);
        column->addWidget(title);
    }
    column->addWidget(m_card);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
}

QWidget* FormSection::addRow(QWidget* content)
{
    auto* frame = new QWidget(m_card);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(rowPaddingH, rowPaddingV, rowPaddingH, rowPaddingV);
    layout->addWidget(content);
    m_rows->addWidget(frame);
    // Hiding this frame, rather than its content, removes the row's padding and its hairline too.
    return frame;
}

QWidget* FormSection::addRow(const QString& title, QWidget* control)
{
    // Created without a parent; adding it to the frame's layout in the other addRow gives it one.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new ThemeText(title, ThemeFont::system(13), Color::sText(), row), 1);
    layout->addWidget(control);
    control->setAccessibleName(title);
    return addRow(row);
}

void FormSection::setFooter(const QString& footer)
{
    // The footer is created on first use, so a section without one has no extra spacing below the
    // card. The cast relies on the constructor installing a QVBoxLayout.
    if (!m_footer) {
        m_footer = new ThemeText(footer, ThemeFont::system(11), Color::sSecondary(), this);
        m_footer->setWordWrap(true);
        m_footer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_footer->setContentsMargins(4, 0, 4, 0);
        static_cast<QVBoxLayout*>(layout())->addWidget(m_footer);
    }
    m_footer->setText(footer);
}

void FormSection::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(*this);
    // The half-pixel inset keeps the 1-pixel border inside the card's edges.
    const QRectF card = QRectF(m_card->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Color::sHairline().resolved(appearance), 1));
    painter.setBrush(Color::sSurface().resolved(appearance));
    painter.drawRoundedRect(card, cornerRadius, cornerRadius);

    // A hairline above every visible row but the first.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Color::sHairline().resolved(appearance), 1));
    bool first = true;
    for (int i = 0; i < m_rows->count(); ++i) {
        const QWidget* row = m_rows->itemAt(i)->widget();
        // Skipped rows leave the first flag alone: if the first of three rows is hidden, only the
        // third gets a line.
        if (!row || row->isHidden())
            continue;
        if (!first) {
            // Row positions are relative to the card, so its offset is added to reach the
            // section's coordinates.
            const int y = m_card->y() + row->y();
            painter.drawLine(m_card->x() + rowPaddingH, y, m_card->x() + m_card->width() - 1, y);
        }
        first = false;
    }
}

} // namespace velmora
