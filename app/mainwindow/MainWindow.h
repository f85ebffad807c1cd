#pragma once

#include "app/mainwindow/RigScreenList.h"
#include "app/mainwindow/ScriptWorkspace.h"
#include "app/mainwindow/WorkspaceTab.h"

#include <QFileDialog>
#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

class QSplitter;
class QStackedWidget;
class QToolBar;

namespace velmora {

class AppModel;
class EmptyStateView;
class ScriptSidebar;
class SegmentedPicker;

// The main window: the script library on the left and, on the right, the workspace of the
// selected script or, with nothing selected, an empty state that offers a new script. The toolbar
// carries the workspace's tab picker while a script is selected. The window shows the application
// model's one alert and owns the file panel of the script import.
//
// The window keeps only view state: the tab, the search text and whether the file panel is open.
// Every script, the selection and every action belong to the application model.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    struct Options {
        // The process arguments: "--studio" opens the window on the studio tab.
        QStringList arguments;
        // The displays a rig can cover; by default every display but the window's.
        RigScreenList rigScreens;
        // The screens of the tabs besides the editor; a tab without one is not offered.
        WorkspaceFaces faces;
        // Imports one chosen file; the import button shows only when it is given.
        std::function<void(const QUrl&)> importFile;
    };

    explicit MainWindow(AppModel& app, Options options = {}, QWidget* parent = nullptr);

    WorkspaceTab tab() const { return m_tab; }
    // Shows `tab`; leaving for any tab but the studio hides the floating prompter panel.
    void setTab(WorkspaceTab tab);
    // The tabs the picker offers, in their order.
    QList<WorkspaceTab> tabs() const;

    // Opens the file panel of the script import.
    void openImporter();
    // The files chosen in the file panel, imported one by one in the panel's order.
    void importChosen(const QList<QUrl>& files);

    ScriptSidebar* sidebar() const { return m_sidebar; }
    ScriptWorkspace* workspace() const { return m_workspace; }
    EmptyStateView* emptyState() const { return m_empty; }
    SegmentedPicker* tabPicker() const { return m_picker; }
    QToolBar* toolbar() const { return m_toolbar; }
    QSplitter* splitter() const { return m_splitter; }
    // The alert on screen, if any.
    QMessageBox* alertBox() const { return m_alert; }
    QFileDialog* importer() const { return m_importer; }

private:
    void showDetail();
    void showAlert();
    void applyTint();
    void changeEvent(QEvent* event) override;

    AppModel& m_app;
    Options m_options;
    WorkspaceTab m_tab = WorkspaceTab::Manus;
    QSplitter* m_splitter;
    ScriptSidebar* m_sidebar;
    QStackedWidget* m_detail;
    ScriptWorkspace* m_workspace;
    EmptyStateView* m_empty;
    QToolBar* m_toolbar;
    SegmentedPicker* m_picker;
    QPointer<QMessageBox> m_alert;
    QPointer<QFileDialog> m_importer;
};

} // namespace velmora
