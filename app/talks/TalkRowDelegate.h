#pragma once

#include <QFont>
#include <QStyledItemDelegate>

namespace velmora {

// Draws a row of the talks window's sidebar (a TalkListModel) as a ListRowPlate: the title over
// the summary of slides and minutes, on a plate filled and outlined when the talk is selected.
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
