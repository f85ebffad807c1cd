#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;

namespace velmora {

class FolderReveal;
class ThemeText;

// The general pane: where the recordings are kept ("Sparas i"), and a button that shows that
// folder in the file manager.
class GeneralSettingsPane : public QWidget {
    Q_OBJECT
public:
    // `recordingsFolder` is asked on every showing of the pane.
    GeneralSettingsPane(std::function<QString()> recordingsFolder, FolderReveal& reveal, QWidget* parent = nullptr);

    // `path` for display: every occurrence of the home folder `home` becomes "~".
    static QString displayPath(const QString& path, const QString& home);

    QString shownPath() const;
    QPushButton* revealButton() const { return m_reveal; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    std::function<QString()> m_recordingsFolder;
    FolderReveal& m_folderReveal;
    ThemeText* m_path;
    QPushButton* m_reveal;
};

} // namespace velmora
