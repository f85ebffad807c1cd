/*
 * Measures and paints the library's rows through ListRowPlate. The same title and meta fonts go
 * into the height and into the drawing, so a change of font moves both together.
 */
#include "app/mainwindow/ScriptRowDelegate.h"

#include "app/mainwindow/ScriptListModel.h"
#include "app/theme/ListRowPlate.h"
#include "app/theme/ThemeFont.h"

#include <QWidget>

namespace velmora {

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
    return ListRowPlate::plateRect(itemRect);
}

QSize ScriptRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), ListRowPlate::height(titleFont(), metaFont()));
}

void ScriptRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The widget's own appearance comes first; when the option carries no widget, its palette
    // decides instead.
    const Appearance appearance = option.widget ? appearanceOf(*option.widget) : appearanceOf(option.palette);
    // Both texts and the selected state come from the model's roles, so the view's own selection
    // highlight plays no part here.
    ListRowPlate::paint(*painter, option.rect, appearance, index.data(ScriptListModel::SelectedRole).toBool(),
        titleFont(), index.data(Qt::DisplayRole).toString(), metaFont(),
        index.data(ScriptListModel::MetaRole).toString());
}

} // namespace velmora
