#pragma once

#include "app/talks/TalkStageSidebar.h"

#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QAbstractButton;
class QStackedLayout;

namespace velmora {

class CameraPlaceholder;
class FlowKeywords;
class LiveCamera;
class PrompterSurface;
class StyledButton;
class TalkComposedView;
class TalkPublishing;
class TalkStageModel;
class ThemeText;

// The screen on which a talk is presented and recorded. The presentation column shows, from top
// to bottom, what the speaker is to say (the voice-following prompter over the talk's prompts,
// the keyword list or a card to talk freely), the current slide composed with the live camera as
// the film will show it, and the transport: slide navigation, the follow toggle and the record
// button. On the right is the sidebar. The arrow and page keys (and so a presentation clicker)
// change the slide, Ctrl+R starts and stops a take.
//
// The view keeps no recording or film logic: every action calls the stage model, its studio or
// the studio's prompter. Coming on screen it starts the studio; leaving it, it tears the studio
// down unless a take runs. In screenshot mode the camera never starts, a placeholder stands in
// for the presenter, and a given slide opens after one second.
class TalkStageView final : public QWidget {
    Q_OBJECT

public:
    // The screenshot mode of the process: on exactly when VELMORA_SCREENSHOT is "1"; the slide to
    // open (1-based) then comes from VELMORA_SCREENSHOT_SLIDE.
    struct Screenshot {
        bool on = false;
        std::optional<qint64> slide;

        // Read from `environment`; the slide variable is read only in screenshot mode.
        static Screenshot from(const QProcessEnvironment& environment);
        // The process's own, worked out once.
        static const Screenshot& process();
        // A whole decimal number with an optional sign, at least 1 and within 64 bits; none for
        // anything else.
        static std::optional<qint64> slideNumber(const QString& text);
    };

    // What the stage works with besides its model.
    struct Services {
        // Shows a film in the file manager, selected.
        TalkStageSidebar::Reveal reveal;
        // Publishing; none hides the publish buttons.
        TalkPublishing* publishing = nullptr;
        Screenshot screenshot;
    };

    // How long screenshot mode waits before it opens its slide.
    static constexpr double screenshotDelay = 1.0;
    static constexpr int promptHeight = 170;
    static constexpr int promptWidth = 720;
    static constexpr int minimumColumnWidth = 440;

    // The model must outlive the view.
    TalkStageView(TalkStageModel& model, Services services, QWidget* parent = nullptr);
    ~TalkStageView() override;

    TalkStageModel& model() const { return m_model; }
    bool screenshotMode() const { return m_services.screenshot.on; }
    // The camera movie of the take whose publish sheet is open.
    const std::optional<QString>& publishingTake() const { return m_publishingTake; }
    // Opens the publish sheet for `take`, or closes it for none.
    void setPublishingTake(const std::optional<QString>& take);

    // The parts, for tests.
    PrompterSurface* prompterSurface() const { return m_surface; }
    // 1 while the prompter text shows, 0 while it stays laid out unseen.
    double prompterOpacity() const;
    FlowKeywords* keywords() const { return m_keywords; }
    QWidget* freeCard() const { return m_freeCard; }
    ThemeText* freeNext() const { return m_freeNext; }
    TalkComposedView* composedView() const { return m_composed; }
    QWidget* recordingCapsule() const { return m_capsule; }
    ThemeText* elapsedText() const { return m_elapsed; }
    QWidget* cameraOverlay() const { return m_overlay; }
    ThemeText* cameraStatus() const { return m_cameraStatus; }
    QAbstractButton* previousButton() const { return m_previous; }
    QAbstractButton* nextButton() const { return m_next; }
    ThemeText* positionText() const { return m_position; }
    ThemeText* promptKindText() const { return m_kind; }
    StyledButton* followButton() const { return m_follow; }
    StyledButton* recordButton() const { return m_record; }
    TalkStageSidebar* sidebar() const { return m_sidebar; }
    QWidget* publishSheet() const { return m_sheet; }

signals:
    void publishingTakeChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makePromptPanel();
    QWidget* makeStage();
    QWidget* makeTransport();
    QWidget* cameraContent(const QRect& rect, bool circle);
    void wirePrompter();
    void refresh();
    void refreshPrompt();
    void refreshStage();
    void refreshTransport();
    void placeOverlays();
    void toggleRecording();
    void leave();
    QCoro::Task<> openScreenshotSlide(qint64 number);

    TalkStageModel& m_model;
    Services m_services;
    std::optional<QString> m_publishingTake;
    QPointer<QWidget> m_sheet;
    bool m_onScreen = false;
    QMetaObject::Connection m_runningConnection;

    PrompterSurface* m_surface = nullptr;
    QStackedLayout* m_card = nullptr;
    QWidget* m_scriptCard = nullptr;
    FlowKeywords* m_keywords = nullptr;
    QWidget* m_keywordCard = nullptr;
    QWidget* m_freeCard = nullptr;
    ThemeText* m_freeNext = nullptr;
    TalkComposedView* m_composed = nullptr;
    QPointer<LiveCamera> m_live;
    QPointer<CameraPlaceholder> m_placeholder;
    QWidget* m_capsule = nullptr;
    ThemeText* m_elapsed = nullptr;
    QWidget* m_overlay = nullptr;
    ThemeText* m_cameraStatus = nullptr;
    QAbstractButton* m_previous = nullptr;
    QAbstractButton* m_next = nullptr;
    ThemeText* m_position = nullptr;
    ThemeText* m_kind = nullptr;
    StyledButton* m_follow = nullptr;
    StyledButton* m_record = nullptr;
    TalkStageSidebar* m_sidebar = nullptr;
};

} // namespace velmora
