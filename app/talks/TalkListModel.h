#pragma once

#include "PrompterCore/documents/Slide.h"

#include <QAbstractListModel>
#include <QHash>
#include <QUuid>

namespace velmora {

class TalkLibrary;

// Every talk of the library as the rows of the talks window's sidebar, in the library's order:
// the title ("Utan titel" when it is empty), the summary of slides and minutes, the id and whether
// it is the selected talk. Follows the library by itself.
class TalkListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1, // QUuid
        SummaryRole, // "2 slides · ca 1 min"
        SelectedRole, // bool
    };

    explicit TalkListModel(TalkLibrary& library, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The row of the talk with `id`, or -1.
    int rowOf(const QUuid& id) const;

private:
    TalkLibrary& m_library;
    // Each talk's summary with the slides it was made of: counting the words of a long talk on
    // every repaint while it is typed in would cost as much as the keystroke.
    mutable QHash<QUuid, std::pair<QList<Slide>, QString>> m_summaries;
};

} // namespace velmora
