#include "app/talks/TalkRowDelegate.h"

#include "app/talks/TalkListModel.h"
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

} // namespace

QFont TalkRowDelegate::titleFont()
{
    return ThemeFont::system(13, QFont::Medium, ThemeFont::Design::Rounded);
}

QFont TalkRowDelegate::summaryFont()
{
    return ThemeFont::system(11, QFont::Medium, ThemeFont::Design::Monospaced);
}

QSize TalkRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(),
        2 * insetVertical + 2 * paddingVertical + QFontMetrics(titleFont()).height() + lineGap
            + QFontMetrics(summaryFont()).height());
}

void TalkRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Appearance appearance = option.widget ? appearanceOf(*option.widget) : appearanceOf(option.palette);
    const bool selected = index.data(TalkListModel::SelectedRole).toBool();
    const QRect plate = option.rect.adjusted(insetHorizontal, insetVertical, -insetHorizontal, -insetVertical);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        painter->setPen(QPen(Color::sSelectionBorder().resolved(appearance), 1));
        painter->setBrush(Color::sSelectionFill().resolved(appearance));
        painter->drawRoundedRect(QRectF(plate).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
    const QRect text = plate.adjusted(paddingHorizontal, paddingVertical, -paddingHorizontal, -paddingVertical);
    const auto line = [&](const QFont& font, const QColor& color, int top, const QString& value) {
        const QFontMetrics metrics(font);
        painter->setFont(font);
        painter->setPen(color);
        const QRect rect(text.left(), top, text.width(), metrics.height());
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            metrics.elidedText(value, Qt::ElideRight, text.width()));
        return rect.bottom() + 1;
    };
    const int below
        = line(titleFont(), Color::sText().resolved(appearance), text.top(), index.data(Qt::DisplayRole).toString());
    line(summaryFont(), (selected ? Color::sSelectionMeta() : Color::sMeta()).resolved(appearance), below + lineGap,
        index.data(TalkListModel::SummaryRole).toString());
    painter->restore();
}

} // namespace velmora
