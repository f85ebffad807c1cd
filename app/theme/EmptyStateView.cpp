/*
 * Stacks a symbol, a title, a wrapped description and an optional button in one column, with equal
 * stretches above and below to centre it vertically. The symbol has no widget that draws it: an
 * empty child reserves its place in the layout, and paintEvent draws the icon there.
 */
#include "app/theme/EmptyStateView.h"

#include "app/theme/AmberButtonStyle.h"
#include "app/theme/Color.h"
#include "app/theme/StyledButton.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeIcon.h"
#include "app/theme/ThemeText.h"

#include <QPainter>
#include <QVBoxLayout>

namespace velmora {

namespace {

constexpr int emptySymbolSize = 44;

} // namespace

EmptyStateView::EmptyStateView(const QString& symbol, const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_symbolSpace(new QWidget(this))
    , m_column(new QVBoxLayout)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->addStretch(1);
    outer->addLayout(m_column);
    outer->addStretch(1);
    m_column->setSpacing(0);
    m_column->setAlignment(Qt::AlignHCenter);

    m_symbolSpace->setFixedSize(emptySymbolSize, emptySymbolSize);
    m_column->addWidget(m_symbolSpace, 0, Qt::AlignHCenter);
    m_column->addSpacing(16);
    auto* heading = new ThemeText(title, ThemeFont::system(19, QFont::Bold), Color::sText(), this);
    heading->setObjectName(QStringLiteral("emptyStateTitle"));
    heading->setAlignment(Qt::AlignCenter);
    m_column->addWidget(heading, 0, Qt::AlignHCenter);
    m_column->addSpacing(6);
    auto* note = new ThemeText(description, ThemeFont::system(13), Color::sSecondary(), this);
    note->setObjectName(QStringLiteral("emptyStateDescription"));
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setMaximumWidth(340);
    m_column->addWidget(note, 0, Qt::AlignHCenter);
}

QAbstractButton* EmptyStateView::setAction(const QString& text)
{
    // A second call only renames the existing button, so the returned pointer and its connections
    // stay valid and no further spacing is added.
    if (m_action) {
        m_action->setText(text);
        return m_action;
    }
    auto* button = new StyledButton(text, AmberButtonStyle(true), this);
    m_column->addSpacing(18);
    m_column->addWidget(button, 0, Qt::AlignHCenter);
    m_action = button;
    return button;
}

void EmptyStateView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The placeholder is a direct child, so its geometry is already in this widget's coordinates
    // and follows the layout on resize. The colour is resolved on each paint to match the current
    // palette.
    const QRect where = m_symbolSpace->geometry();
    ThemeIcon::paint(painter, m_symbol, QRectF(where), Color::sFaint().resolved(*this));
}

} // namespace velmora
