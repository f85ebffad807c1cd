#pragma once

#include <QFont>
#include <QStyledItemDelegate>

namespace velmora {

// Draws a row of the script library: the title on one line over a meta line of the word count
// and reading time, on a rounded amber plate with a thin amber border when the row is the
// selected script. Rows are 2 pixels apart top and bottom and 8 from the list's sides.
class ScriptRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QFont titleFont();
    static QFont metaFont();
    // The row's rounded plate inside the item's rectangle.
    static QRect plateRect(const QRect& itemRect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace velmora
