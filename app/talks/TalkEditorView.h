#pragma once

#include "PrompterCore/documents/Slide.h"
#include "PrompterCore/documents/Talk.h"

#include <QUuid>
#include <QWidget>

#include <optional>

class QFrame;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QToolButton;

namespace velmora {

class Clock;
class MenuPicker;
class SlideGridModel;
class SlideThumbnailDelegate;
class TalkLibrary;
class ThemeText;

// The "Slides" face of the talks window: the selected talk of the library as one text in the talk
// format, under a header with its title, theme, camera layout and length, beside a grid of slide
// thumbnails that follows the text as it is typed.
//
// Only the user's edits of the text are written: each is parsed, its slides reconciled with the
// talk's (a slide that still matches keeps its id and its own camera) and written to the library
// when they differ from the talk's slides. The text loaded from a talk is never written back, so
// showing a talk changes nothing of it. When the talk changes elsewhere (an AI edit, an undo) so
// that the text no longer describes it, the text is rebuilt from the talk, the cursor kept where
// it can be. Another selected talk gets its own text; a text is never applied to another talk.
class TalkEditorView final : public QWidget {
    Q_OBJECT

public:
    // `clock` stamps the slides that parsing makes.
    TalkEditorView(TalkLibrary& library, Clock& clock, QWidget* parent = nullptr);
    ~TalkEditorView() override;

    // The id of the talk whose text the editor holds.
    std::optional<QUuid> editingTalkID() const { return m_editingTalkID; }
    QString text() const;

    QPlainTextEdit& textEdit() const { return *m_text; }
    QLineEdit& titleField() const { return *m_title; }
    MenuPicker& themePicker() const { return *m_theme; }
    MenuPicker& cameraPicker() const { return *m_camera; }
    QString durationText() const;
    QToolButton& helpButton() const { return *m_help; }
    // The syntax help; null while it is not shown.
    QFrame* syntaxHelp() const { return m_syntax; }
    QListView& grid() const { return *m_grid; }
    SlideGridModel& gridModel() const { return *m_gridModel; }
    SlideThumbnailDelegate& gridDelegate() const { return *m_gridDelegate; }

    // The help's card: eleven lines, the explanations in a column.
    static QString syntaxCard();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Follows the library: another talk gets its text, an outside change of the shown talk that
    // the text does not describe rebuilds it, and the header and grid show the talk.
    void follow();
    void loadText(const Talk& talk, bool keepCursor);
    void applyText();
    // The slides the text describes, with the ids and cameras of `current` where they match.
    QList<Slide> textSlides(const Talk& talk) const;
    void write(Talk talk);
    void showHeader(const Talk& talk);
    // The talk's length at the shown pace, counting again only the prompts that changed.
    double estimatedDuration(const Talk& talk);
    void toggleSyntax();
    void layOutGrid();

    TalkLibrary& m_library;
    Clock& m_clock;
    std::optional<QUuid> m_editingTalkID;
    // The slides the text was last known to describe, checked cheaply on every change of the
    // library before the text is parsed again.
    QList<Slide> m_textSlides;
    bool m_loading = false;
    // Each slide's prompt and its length, by position, from the last count.
    QList<std::pair<SlidePrompt, double>> m_promptLengths;

    QLineEdit* m_title = nullptr;
    MenuPicker* m_theme = nullptr;
    MenuPicker* m_camera = nullptr;
    ThemeText* m_duration = nullptr;
    QToolButton* m_help = nullptr;
    QFrame* m_syntax = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QListView* m_grid = nullptr;
    SlideGridModel* m_gridModel = nullptr;
    SlideThumbnailDelegate* m_gridDelegate = nullptr;
};

} // namespace velmora
