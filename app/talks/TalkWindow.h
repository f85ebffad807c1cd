#pragma once

#include "app/talks/TalkTab.h"

#include <QCoro/QCoroTask>

#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

class QAction;
class QListView;
class QSplitter;
class QVBoxLayout;

namespace velmora {

class Clock;
class EmptyStateView;
class SegmentedPicker;
class TalkEditorView;
class TalkLibrary;
class TalkListModel;

// The talks window, "Föredrag": every talk of the library in a sidebar, and the selected talk in
// the detail, either in the editor ("Slides") or on the stage ("Spela in"), switched in the
// toolbar. New talks and imports (PDF, text and Markdown files) are made from the toolbar; a row's
// context menu deletes its talk at once. Import failures are shown in an alert. The selection
// lives in the library.
class TalkWindow final : public QMainWindow {
    Q_OBJECT

public:
    // The stage for the talk `talkId` whose assets are in `assets`, as a child of `parent`. The
    // window deletes it when another talk is selected or the editor is shown.
    using StageFactory = std::function<QWidget*(const QUuid& talkId, const QString& assets, QWidget* parent)>;
    // The files the user chose to import; empty when the choice was cancelled.
    using FileChooser = std::function<QStringList(QWidget* parent)>;

    struct Options {
        // The tab the detail opens on.
        TalkTab tab = TalkTab::Slides;
        // Without it the stage tab shows an empty pane.
        StageFactory stage;
        // Lays whatever must cover the window's content over it (the AI's waiting action).
        std::function<void(QWidget& content)> decorate;
        // A file dialog by default.
        FileChooser chooseFiles;
    };

    TalkWindow(TalkLibrary& library, Clock& clock, Options options, QWidget* parent = nullptr);
    ~TalkWindow() override;

    // The window's own file dialog: PDF, text and Markdown files, several at once.
    static QStringList chooseImportFiles(QWidget* parent);

    TalkTab tab() const { return m_tab; }
    void setTab(TalkTab tab);

    // Imports the files one after the other, in their order; completes when all are done.
    QCoro::Task<> importFiles(QStringList paths);

    QListView& talkList() const { return *m_list; }
    TalkListModel& talkListModel() const { return *m_listModel; }
    SegmentedPicker& tabPicker() const { return *m_tabPicker; }
    QAction& newTalkAction() const { return *m_newTalk; }
    QAction& importAction() const { return *m_import; }
    // The shown face of the detail; each is null while not shown.
    EmptyStateView* emptyState() const;
    TalkEditorView* editor() const;
    QWidget* stage() const { return m_stage; }
    // The import error shown now; null when none is.
    QMessageBox* importAlert() const { return m_alert; }
    // The context menu of the talk at `row`, with its one item "Radera".
    QMenu* rowMenu(int row);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void showImportError();
    void importChosen();

    TalkLibrary& m_library;
    Clock& m_clock;
    Options m_options;
    TalkTab m_tab;
    bool m_loadStarted = false;
    QListView* m_list = nullptr;
    TalkListModel* m_listModel = nullptr;
    SegmentedPicker* m_tabPicker = nullptr;
    QAction* m_tabPickerAction = nullptr;
    QAction* m_newTalk = nullptr;
    QAction* m_import = nullptr;
    QWidget* m_detail = nullptr;
    QVBoxLayout* m_detailLayout = nullptr;
    EmptyStateView* m_empty = nullptr;
    QPointer<TalkEditorView> m_editor;
    QPointer<QWidget> m_stage;
    std::optional<QUuid> m_stageTalk;
    QPointer<QMessageBox> m_alert;
    QPointer<QMenu> m_rowMenu;
};

} // namespace velmora
