/*
 * Presents the filtered scripts as a flat list and keeps its own copy of the rows. When the
 * scripts or the search change, sync compares that copy with a fresh filter result and signals
 * only the differences, so views can keep their place. Selection and learned paces leave the rows
 * alone and signal only the roles they affect. Word count and reading time are not stored but
 * asked for on each read.
 */
#include "app/mainwindow/ScriptListModel.h"

#include "app/shell/AppModel.h"
#include "app/theme/DurationText.h"

#include <QSet>

namespace velmora {

ScriptListModel::ScriptListModel(AppModel& app, QObject* parent)
    : ScriptListModel(
        app,
        [&app](const Script& script) {
            return RowFacts { app.wordCount(script), app.readingTime(script) };
        },
        parent)
{
}

ScriptListModel::ScriptListModel(AppModel& app, FactsOf facts, QObject* parent)
    : QAbstractListModel(parent)
    , m_app(app)
    , m_facts(std::move(facts))
    , m_selected(app.selectedID())
{
    // Filled without row signals, since no view can be attached yet.
    m_rows = m_filter.filtered(m_app.scripts(), m_search);
    connect(&m_app, &AppModel::scriptsChanged, this, &ScriptListModel::sync);
    connect(&m_app, &AppModel::selectedIDChanged, this, &ScriptListModel::selectionMoved);
    // Learned paces change the reading times of whole languages.
    connect(&m_app, &AppModel::learnedPacesChanged, this, [this] {
        // The check matters because an empty list has no valid first or last index to signal.
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1), { MetaRole });
    });
}

void ScriptListModel::setSearch(const QString& search)
{
    if (m_search == search)
        return;
    m_search = search;
    sync();
}

int ScriptListModel::rowOf(const QUuid& id) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].id == id)
            return row;
    }
    return -1;
}

QString ScriptListModel::displayTitle(const Script& script)
{
    return script.title.isEmpty() ? tr("Utan titel") : script.title;
}

QString ScriptListModel::metaText(qsizetype words, double seconds)
{
    return tr("%1 ord · ~%2").arg(words).arg(durationText(seconds));
}

int ScriptListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows in a flat list have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ScriptListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Script& script = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return displayTitle(script);
    case IdRole:
        return script.id;
    case MetaRole: {
        const RowFacts facts = m_facts(script);
        return metaText(facts.words, facts.seconds);
    }
    case SelectedRole:
        return script.id == m_selected;
    case Qt::AccessibleTextRole: {
        const RowFacts facts = m_facts(script);
        return displayTitle(script) + QStringLiteral(", ") + metaText(facts.words, facts.seconds);
    }
    default:
        return {};
    }
}

// The order of the steps matters: after the removals every remaining row is also in the fresh
// list, after the reordering both agree on order, and after the insertions they match row by row.
// Each change to m_rows lies between its begin and end signals, as Qt's item models require.
void ScriptListModel::sync()
{
    QList<Script> fresh = m_filter.filtered(m_app.scripts(), m_search);

    // Rows of scripts that went away, from the last, each run of neighbours at once.
    QSet<QUuid> freshIds;
    freshIds.reserve(fresh.size());
    for (const Script& script : fresh)
        freshIds.insert(script.id);
    // Going backwards keeps the lower row numbers valid. With rows A B C D E and fresh A D, row 4
    // goes first, then rows 1 to 2 together, leaving A D.
    for (int last = int(m_rows.size()) - 1; last >= 0;) {
        if (freshIds.contains(m_rows[last].id)) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !freshIds.contains(m_rows[first - 1].id))
            --first;
        beginRemoveRows(QModelIndex(), first, last);
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }

    // The rows left keep their order among the fresh ones unless the scripts were reordered;
    // then the rows are laid out anew, every persistent index moving with its script.
    QList<Script> kept;
    // Holds the remaining scripts in their fresh order. With distinct ids it is as long as m_rows,
    // so both can be indexed by the same row.
    kept.reserve(m_rows.size());
    QSet<QUuid> rowIds;
    rowIds.reserve(m_rows.size());
    for (const Script& script : m_rows)
        rowIds.insert(script.id);
    for (const Script& script : fresh) {
        if (rowIds.contains(script.id))
            kept.append(script);
    }
    bool sameOrder = true;
    for (int row = 0; row < m_rows.size() && sameOrder; ++row)
        sameOrder = m_rows[row].id == kept[row].id;
    if (!sameOrder) {
        emit layoutAboutToBeChanged();
        // Persistent indexes are read while m_rows still has the old order, because their row
        // numbers refer to it.
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& old : before) {
            const QUuid id = m_rows[old.row()].id;
            int moved = 0;
            // The search needs no end check: each id left in m_rows is also in kept.
            while (kept[moved].id != id)
                ++moved;
            after.append(index(moved, old.column()));
        }
        m_rows = kept;
        changePersistentIndexList(before, after);
        emit layoutChanged();
    }

    // New scripts, in order; then the changed ones.
    for (int row = 0; row < fresh.size(); ++row) {
        if (row < m_rows.size() && m_rows[row].id == fresh[row].id)
            continue;
        // Extends the run up to the next script that already has a row. With rows A D and fresh A
        // N M D, the run at row 1 ends at 2, and both are inserted at once.
        int last = row;
        while (last + 1 < fresh.size() && !rowIds.contains(fresh[last + 1].id))
            ++last;
        beginInsertRows(QModelIndex(), row, last);
        for (int i = row; i <= last; ++i)
            m_rows.insert(i, fresh[i]);
        endInsertRows();
        row = last;
    }
    // Both lists now have the same ids in the same places, so a difference here is one of content.
    for (int row = 0; row < m_rows.size(); ++row) {
        if (!(m_rows[row] == fresh[row])) {
            m_rows[row] = fresh[row];
            // No roles are named, which tells views that any of them may have changed.
            emit dataChanged(index(row), index(row));
        }
    }
}

void ScriptListModel::selectionMoved()
{
    // The old id is kept so that its row can be repainted as unselected. An id without a row, such
    // as one the search hides, gives -1 and is skipped.
    const QUuid before = m_selected;
    m_selected = m_app.selectedID();
    for (const QUuid& id : { before, m_selected }) {
        const int row = rowOf(id);
        if (row >= 0)
            emit dataChanged(index(row), index(row), { SelectedRole });
    }
}

} // namespace velmora
