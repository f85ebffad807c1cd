#pragma once

#include <QWidget>

class QAbstractButton;
class QListView;
class QMenu;

namespace velmora {

class AppModel;
class ScriptListModel;
class SearchField;

// The script library column of the main window: the "Manus" header with the buttons for a new
// script and for import, the search field, and the list of the scripts the search lets through.
// Pressing a row selects its script in the application model; the list shows the model's
// selection whether the user or the model made it, and keeps its selection and scroll position
// while scripts are edited. Each row's context menu deletes its script.
class ScriptSidebar : public QWidget {
    Q_OBJECT
public:
    // `listModel` may be given for rows whose values come from elsewhere; by default the
    // application model's own.
    explicit ScriptSidebar(AppModel& app, QWidget* parent = nullptr);
    ScriptSidebar(AppModel& app, ScriptListModel* listModel, QWidget* parent = nullptr);

    QListView* list() const { return m_list; }
    ScriptListModel* listModel() const { return m_model; }
    SearchField* searchField() const { return m_search; }
    QAbstractButton* newScriptButton() const { return m_newScript; }
    QAbstractButton* importButton() const { return m_import; }
    // Shows the import button; it emits importRequested.
    void setImportAvailable(bool available);

    // The context menu of the row of `row`, owned by the caller: "Radera".
    QMenu* contextMenu(int row);

    static constexpr int minimumWidth = 210;
    static constexpr int idealWidth = 248;

signals:
    void importRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showSelection(bool reveal);

    AppModel& m_app;
    ScriptListModel* m_model;
    SearchField* m_search;
    QListView* m_list;
    QAbstractButton* m_newScript;
    QAbstractButton* m_import;
    bool m_showingSelection = false;
};

} // namespace velmora
