#pragma once

#include <QFont>
#include <QStyledItemDelegate>

namespace velmora {

// Draws a row of the talks window's sidebar (a TalkListModel): the title over the summary of
// slides and minutes, on a rounded plate with a thin border when the row is the selected talk.
// Rows are 2 pixels apart top and bottom and 8 from the list's sides.
class TalkRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QFont titleFont();
    static QFont summaryFont();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace velmora
