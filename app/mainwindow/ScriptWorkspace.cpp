/*
 * Keeps the editor in the stack for good and puts at most one other face beside it. Tab changes,
 * selection changes and script changes all lead to showFace, which alone decides what is visible.
 */
#include "app/mainwindow/ScriptWorkspace.h"

#include "app/mainwindow/EditorPane.h"
#include "app/shell/AppModel.h"

#include <QStackedLayout>

namespace velmora {

ScriptWorkspace::ScriptWorkspace(AppModel& app, RigScreenList rigScreens, WorkspaceFaces faces, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_faces(std::move(faces))
    , m_stack(new QStackedLayout(this))
    , m_editor(new EditorPane(app, std::move(rigScreens), this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_editor);
    m_editor->setStudioAvailable(m_faces.contains(WorkspaceTab::Studio));
    // This only asks for the tab; the screen changes once setTab is called.
    connect(m_editor, &EditorPane::studioRequested, this, [this] { emit tabRequested(WorkspaceTab::Studio); });
    connect(&m_app, &AppModel::selectedIDChanged, this, &ScriptWorkspace::showFace);
    connect(&m_app, &AppModel::scriptsChanged, this, &ScriptWorkspace::showFace);
}

void ScriptWorkspace::setTab(WorkspaceTab tab)
{
    if (m_tab == tab)
        return;
    m_tab = tab;
    showFace();
}

void ScriptWorkspace::showFace()
{
    const std::optional<Script> script = m_app.selectedScript();
    // With Studio chosen but no script selected, or no face registered for it, this is false and
    // the editor shows.
    const bool faced = script && m_tab != WorkspaceTab::Manus && m_faces.contains(m_tab);
    if (!faced) {
        m_stack->setCurrentWidget(m_editor);
        // m_face is a QPointer, so it turns null by itself after the deletion.
        delete m_face;
        m_faceScript = QUuid();
        return;
    }
    // The same script on the same tab keeps its screen.
    if (m_face && m_faceScript == script->id && m_faceTab == m_tab)
        return;
    delete m_face;
    m_face = m_faces.value(m_tab)(m_app, *script, this);
    m_faceScript = script->id;
    m_faceTab = m_tab;
    m_stack->addWidget(m_face);
    m_stack->setCurrentWidget(m_face);
}

} // namespace velmora
