#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace velmora {

class ThemeSwitch;
class ThemeText;
class VelmoraAI;

// The settings window's AI pane: the switch of the link with a status line that follows the
// controller (the failure in red, the listening port, or the store build's relay), the command
// that registers the relay with "Kopiera", the store build's entry in Claude Desktop, the switch
// of approval in the chat and "Ny nyckel". The two switches show the stored values as they were
// when the pane was made.
class AISettingsView : public QWidget {
    Q_OBJECT
public:
    // Asks for Claude's folder, starting in `start`; none when the creator cancelled.
    using FolderChooser = std::function<std::optional<QString>(QWidget* parent, const QString& start)>;

    explicit AISettingsView(VelmoraAI& ai, QWidget* parent = nullptr);

    // The folder panel (a folder dialog unless replaced).
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    ThemeSwitch* enabledSwitch() const { return m_enabled; }
    ThemeSwitch* chatApprovalSwitch() const { return m_chatApproval; }
    // The status line; its row is hidden when none applies.
    ThemeText* statusLine() const { return m_status; }
    bool showsStatus() const { return !m_statusRow->isHidden(); }
    QPushButton* copyButton() const { return m_copy; }
    QLabel* commandLabel() const { return m_command; }
    QPushButton* newKeyButton() const { return m_newKey; }
    // The store build's Claude Desktop row; none in direct builds.
    QPushButton* claudeDesktopButton() const { return m_desktop; }
    ThemeText* claudeDesktopResult() const { return m_desktopResult; }

    // What the Claude Desktop button does.
    void addToClaudeDesktop();

private:
    void showStatus();

    VelmoraAI& m_ai;
    FolderChooser m_chooseFolder;
    ThemeSwitch* m_enabled = nullptr;
    ThemeSwitch* m_chatApproval = nullptr;
    ThemeText* m_status = nullptr;
    QWidget* m_statusRow = nullptr;
    QLabel* m_command = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_newKey = nullptr;
    QPushButton* m_desktop = nullptr;
    ThemeText* m_desktopResult = nullptr;
};

} // namespace velmora
