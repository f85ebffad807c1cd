#pragma once

#include "app/mainwindow/RigScreenList.h"

#include "PrompterCore/documents/Script.h"

#include <QUuid>
#include <QWidget>

#include <optional>

class QAction;
class QLineEdit;
class QMenu;

namespace velmora {

class AppModel;
class KeyHintButton;
class MenuPicker;
class ScriptBodyEdit;
class StyledButton;
class SymbolLabel;

// The editor of the selected script: a header with the title field and the buttons that open the
// floating prompter, mirror the script on a rig display and go to the studio; the body's editor;
// and a status bar with the word count, the reading time at the learned pace, the language
// choice and the two keyboard hints (Ctrl+Alt+P shows the prompter at the camera, Ctrl+R goes to
// the studio).
//
// Every change the user makes replaces the selected script in the application model, which
// saves it after a pause; the pane keeps no script of its own and shows the model's. What
// needs text to work (the prompter, the rig, the studio and both hints) is disabled while the
// body is empty; a body of spaces counts as text.
class EditorPane : public QWidget {
    Q_OBJECT
public:
    EditorPane(AppModel& app, RigScreenList rigScreens, QWidget* parent = nullptr);

    // Whether there is a studio to go to; the record button and its hint show only then.
    void setStudioAvailable(bool available);

    // The language choices: "Auto (<the script's locale>)", "Svenska", "English".
    QStringList languageOptions() const;

    QLineEdit* titleField() const { return m_title; }
    ScriptBodyEdit* bodyEditor() const { return m_body; }
    StyledButton* openPrompterButton() const { return m_openPrompter; }
    StyledButton* closePrompterButton() const { return m_closePrompter; }
    StyledButton* rigButton() const { return m_rig; }
    StyledButton* studioButton() const { return m_studio; }
    MenuPicker* languagePicker() const { return m_language; }
    QAction* cameraAction() const { return m_cameraAction; }
    QAction* studioAction() const { return m_studioAction; }
    SymbolLabel* wordCountLabel() const { return m_words; }
    SymbolLabel* readingTimeLabel() const { return m_readingTime; }

signals:
    // The user asked for the studio.
    void studioRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildStatusBar();

    // Shows the selected script: its texts where they differ from the ones shown, then the bars.
    void showScript();
    void showHeader();
    void showStatus();
    void rebuildRigMenu(const QList<ScreenInfo>& screens, bool rigShown);

    // Writes an edit of the selected script to the model.
    void edit(const std::function<void(Script&)>& change);
    void chooseRigScreen(const ScreenInfo& screen);
    void chooseLanguage(int option);
    bool hasText() const;

    AppModel& m_app;
    RigScreenList m_rigScreens;
    bool m_studioAvailable = false;
    QUuid m_shownID;

    QWidget* m_header = nullptr;
    QLineEdit* m_title = nullptr;
    StyledButton* m_openPrompter = nullptr;
    StyledButton* m_closePrompter = nullptr;
    StyledButton* m_rig = nullptr;
    QMenu* m_rigMenu = nullptr;
    QStringList m_rigMenuKey;
    StyledButton* m_studio = nullptr;
    ScriptBodyEdit* m_body = nullptr;
    SymbolLabel* m_words = nullptr;
    SymbolLabel* m_readingTime = nullptr;
    MenuPicker* m_language = nullptr;
    QAction* m_cameraAction = nullptr;
    QAction* m_studioAction = nullptr;
    KeyHintButton* m_studioHint = nullptr;
};

} // namespace velmora
