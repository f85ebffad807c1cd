/*
 * Wraps a frameless QLineEdit in a widget that paints the plate and the magnifying glass around
 * it. The edit owns the text, and its textChanged signal is passed on, for setText() as well as
 * for typing. Focus also lives in the edit, so an event filter tells the outer widget when to
 * repaint, and palette changes run through applyColors() to recolour the edit.
 */
#include "app/theme/SearchField.h"

#include "app/theme/Color.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace velmora {

namespace {

constexpr int fieldHeight = 30;
constexpr int searchSymbolSize = 14;
constexpr int leftPadding = 9;
constexpr double fieldRadius = 8;

} // namespace

SearchField::SearchField(const QString& prompt, QWidget* parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Focus given to the field goes on to the edit.
    setFocusProxy(m_edit);
    setCursor(Qt::IBeamCursor);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(prompt);
    m_edit->setClearButtonEnabled(true);
    m_edit->setFont(ThemeFont::system(13));
    m_edit->setAccessibleName(prompt);
    auto* row = new QHBoxLayout(this);
    // Leaves 9 + 14 + 6 = 29 pixels on the left, so the edit does not cover the glass that
    // paintEvent() draws there.
    row->setContentsMargins(leftPadding + searchSymbolSize + 6, 0, 4, 0);
    row->addWidget(m_edit);
    connect(m_edit, &QLineEdit::textChanged, this, &SearchField::textChanged);
    m_edit->installEventFilter(this);
    applyColors();
}

QString SearchField::text() const
{
    return m_edit->text();
}

void SearchField::setText(const QString& text)
{
    m_edit->setText(text);
}

QSize SearchField::sizeHint() const
{
    return QSize(200, fieldHeight);
}

void SearchField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(*this);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The plate turns to the surface colour with an amber edge while the user types in it.
    if (m_edit->hasFocus()) {
        painter.setPen(QPen(Color::sAmber().opacity(0.55).resolved(appearance), 1));
        painter.setBrush(Color::sSurface().resolved(appearance));
    } else {
        painter.setPen(QPen(Color::sHairline().resolved(appearance), 1));
        painter.setBrush(Color::sButtonTint().resolved(appearance));
    }
    painter.drawRoundedRect(frame, fieldRadius, fieldRadius);
    const QRectF symbol(leftPadding, (height() - searchSymbolSize) / 2.0, searchSymbolSize, searchSymbolSize);
    ThemeIcon::paint(painter, QStringLiteral("magnifyingglass"), symbol, Color::sFaint().resolved(appearance));
}

void SearchField::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}

bool SearchField::eventFilter(QObject* watched, QEvent* event)
{
    // Focus events go to the edit and would not by themselves repaint this widget, whose plate
    // depends on them. They are just observed: the base class's result is returned, so the edit
    // still handles them.
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void SearchField::mousePressEvent(QMouseEvent*)
{
    // Presses beside the edit, such as on the glass, land here and still put the cursor in the
    // text.
    m_edit->setFocus(Qt::MouseFocusReason);
}

void SearchField::applyColors()
{
    const Appearance appearance = appearanceOf(*this);
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Text, Color::sText().resolved(appearance));
    palette.setColor(QPalette::PlaceholderText, Color::sFaint().resolved(appearance));
    // A transparent base lets the plate painted by this widget show through.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Highlight, Color::sAmber().opacity(0.35).resolved(appearance));
    palette.setColor(QPalette::HighlightedText, Color::sText().resolved(appearance));
    // Skips the assignment when no colour changed, so a repeated palette event does not set off
    // needless change handling in the edit.
    if (palette != m_edit->palette())
        m_edit->setPalette(palette);
}

} // namespace velmora
