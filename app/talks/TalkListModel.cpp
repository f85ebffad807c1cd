/*
 * Serves the library's talks as list rows without a copy of them: count, texts and selection are
 * read from the library at each call, so a reset is enough when the talks change. A new selection
 * only announces the selected role of the existing rows. What is kept here is the summary text per
 * talk id, made in data() when a view first asks for it.
 */
#include "app/talks/TalkListModel.h"

#include "app/talks/TalkFormat.h"
#include "app/talks/TalkLibrary.h"

namespace velmora {

TalkListModel::TalkListModel(TalkLibrary& library, QObject* parent)
    : QAbstractListModel(parent)
    , m_library(library)
{
    // The list is short: every change of the library lays the rows out anew.
    connect(&m_library, &TalkLibrary::talksChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(&m_library, &TalkLibrary::selectedIDChanged, this, [this] {
        // An empty list has no last row to give as the end of the range.
        if (rowCount() > 0)
            emit dataChanged(index(0), index(rowCount() - 1), { SelectedRole });
    });
}

int TalkListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_library.talks().size());
}

QVariant TalkListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_library.talks().size())
        return {};
    const Talk& talk = m_library.talks()[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return talk.title.isEmpty() ? tr("Utan titel") : talk.title;
    case IdRole:
        return talk.id;
    case SummaryRole: {
        auto& [slides, summary] = m_summaries[talk.id];
        // Slides are compared by value: a new title alone keeps the summary, an edited prompt
        // makes it anew.
        if (summary.isEmpty() || slides != talk.slides) {
            slides = talk.slides;
            summary = TalkFormat::summary(talk);
        }
        return summary;
    }
    case SelectedRole:
        return m_library.selectedID() == talk.id;
    default:
        return {};
    }
}

int TalkListModel::rowOf(const QUuid& id) const
{
    const QList<Talk>& talks = m_library.talks();
    for (qsizetype row = 0; row < talks.size(); ++row) {
        if (talks[row].id == id)
            return int(row);
    }
    return -1;
}

} // namespace velmora
