#pragma once

#include "app/mainwindow/RigScreenList.h"
#include "app/mainwindow/WorkspaceTab.h"

#include <QMap>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace velmora {

class AppModel;
class EditorPane;
struct Script;

// The screen of a workspace tab other than the editor, made for one script.
using WorkspaceFace = std::function<QWidget*(AppModel& app, const Script& script, QWidget* parent)>;
using WorkspaceFaces = QMap<WorkspaceTab, WorkspaceFace>;

// The detail column of the main window for the selected script: the editor on the "manus" tab,
// and on the other tabs the screen that `faces` makes for them. A face is made anew for every
// script, so another script gets a new screen; the editor follows the selection by itself. A tab
// without a face shows the editor.
class ScriptWorkspace : public QWidget {
    Q_OBJECT
public:
    ScriptWorkspace(AppModel& app, RigScreenList rigScreens, WorkspaceFaces faces, QWidget* parent = nullptr);

    WorkspaceTab tab() const { return m_tab; }
    // Shows the screen of `tab`.
    void setTab(WorkspaceTab tab);

    EditorPane* editor() const { return m_editor; }
    // The screen shown for a tab other than the editor; none on the editor.
    QWidget* face() const { return m_face; }

signals:
    // The editor asked for another tab.
    void tabRequested(WorkspaceTab tab);

private:
    void showFace();

    AppModel& m_app;
    WorkspaceFaces m_faces;
    WorkspaceTab m_tab = WorkspaceTab::Manus;
    QStackedLayout* m_stack;
    EditorPane* m_editor;
    QPointer<QWidget> m_face;
    QUuid m_faceScript;
    WorkspaceTab m_faceTab = WorkspaceTab::Manus;
};

} // namespace velmora
