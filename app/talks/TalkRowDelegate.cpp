/*
 * Measures and paints a talk's row through ListRowPlate, with the same two fonts in both, so that
 * the height reserved fits the text drawn. The texts come from the model's roles.
 */
#include "app/talks/TalkRowDelegate.h"

#include "app/talks/TalkListModel.h"
#include "app/theme/ListRowPlate.h"
#include "app/theme/ThemeFont.h"

#include <QWidget>

namespace velmora {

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
    return QSize(option.rect.width(), ListRowPlate::height(titleFont(), summaryFont()));
}

void TalkRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Without a widget to ask, the palette decides the appearance.
    const Appearance appearance = option.widget ? appearanceOf(*option.widget) : appearanceOf(option.palette);
    // Selected means the library's selected talk; the view's own selection state is not consulted.
    ListRowPlate::paint(*painter, option.rect, appearance, index.data(TalkListModel::SelectedRole).toBool(),
        titleFont(), index.data(Qt::DisplayRole).toString(), summaryFont(),
        index.data(TalkListModel::SummaryRole).toString());
}

} // namespace velmora
