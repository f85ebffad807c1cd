#include "app/mainwindow/ScriptRowDelegate.h"

#include "app/mainwindow/ScriptListModel.h"
#include "app/theme/Color.h"
#include "app/theme/ThemeFont.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

namespace velmora {

namespace {

constexpr int insetVertical = 2;
constexpr int insetHorizontal = 8;
constexpr int paddingHorizontal = 10;
constexpr int paddingVertical = 8;
constexpr int lineGap = 3;
constexpr double radius = 8;

Appearance appearanceOf(const QStyleOptionViewItem& option)
{
    return option.widget ? velmora::appearanceOf(*option.widget) : velmora::appearanceOf(option.palette);
}

} // namespace

QFont ScriptRowDelegate::titleFont()
{
    return ThemeFont::system(14, QFont::DemiBold, ThemeFont::Design::Rounded);
}

QFont ScriptRowDelegate::metaFont()
{
    return ThemeFont::system(11, QFont::Medium, ThemeFont::Design::Monospaced);
}

QRect ScriptRowDelegate::plateRect(const QRect& itemRect)
{
    return itemRect.adjusted(insetHorizontal, insetVertical, -insetHorizontal, -insetVertical);
}

QSize ScriptRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const int height = 2 * insetVertical + 2 * paddingVertical + QFontMetrics(titleFont()).height() + lineGap
        + QFontMetrics(metaFont()).height();
    return QSize(option.rect.width(), height);
}

void ScriptRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Appearance appearance = appearanceOf(option);
    const bool selected = index.data(ScriptListModel::SelectedRole).toBool();
    const QRect plate = plateRect(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Color::sSelectionFill().resolved(appearance));
        painter->drawRoundedRect(QRectF(plate), radius, radius);
        // A line of width 1 inside the plate.
        painter->setPen(QPen(Color::sSelectionBorder().resolved(appearance), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(plate).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }

    const QRect text = plate.adjusted(paddingHorizontal, paddingVertical, -paddingHorizontal, -paddingVertical);
    const QFont title = titleFont();
    const QFontMetrics titleMetrics(title);
    painter->setFont(title);
    painter->setPen(Color::sText().resolved(appearance));
    const QRect titleRect(text.left(), text.top(), text.width(), titleMetrics.height());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));

    const QFont meta = metaFont();
    const QFontMetrics metaMetrics(meta);
    painter->setFont(meta);
    painter->setPen((selected ? Color::sSelectionMeta() : Color::sMeta()).resolved(appearance));
    const QRect metaRect(text.left(), titleRect.bottom() + 1 + lineGap, text.width(), metaMetrics.height());
    painter->drawText(metaRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        metaMetrics.elidedText(index.data(ScriptListModel::MetaRole).toString(), Qt::ElideRight, text.width()));
    painter->restore();
}

} // namespace velmora
