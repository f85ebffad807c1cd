#pragma once

#include "app/mainwindow/ScriptFilter.h"

#include "PrompterCore/documents/Script.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>

namespace velmora {

class AppModel;

// The rows of the script library: the application model's scripts that the search lets through,
// in the model's order, each with its title, its word count and reading time, and whether it is
// the selected script.
//
// The rows follow the application model's changes by id: an edited script changes its own row,
// an added or removed script inserts or removes its row, so a view keeps its selection and its
// scroll position. The values of a row are asked for when the row is drawn; by default they come
// from the application model, which works each out once per text.
class ScriptListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // QUuid
        MetaRole, // "312 ord · ~2:14"
        SelectedRole, // bool
    };

    // What a row shows of a script besides its title.
    struct RowFacts {
        qsizetype words = 0;
        double seconds = 0; // reading time
    };
    using FactsOf = std::function<RowFacts(const Script&)>;

    explicit ScriptListModel(AppModel& app, QObject* parent = nullptr);
    // Rows whose values come from `facts` instead of the application model.
    ScriptListModel(AppModel& app, FactsOf facts, QObject* parent = nullptr);

    QString search() const { return m_search; }
    void setSearch(const QString& search);

    const QList<Script>& rows() const { return m_rows; }
    // The row of the script with `id`, or -1 when it is not listed.
    int rowOf(const QUuid& id) const;

    // The title a row shows: the script's own, verbatim, or "Utan titel" when it is empty.
    static QString displayTitle(const Script& script);
    // "312 ord · ~2:14".
    static QString metaText(qsizetype words, double seconds);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    // Brings the rows up to the application model's scripts and the search.
    void sync();
    void selectionMoved();

    AppModel& m_app;
    FactsOf m_facts;
    QString m_search;
    ScriptFilter m_filter;
    QList<Script> m_rows;
    QUuid m_selected;
};

} // namespace velmora
