#pragma once

#include "app/studio/StudioModel.h"
#include "app/talks/CameraChoice.h"
#include "app/talks/TalkFilmMaker.h"

#include "PrompterCore/documents/Slide.h"
#include "PrompterCore/documents/Talk.h"
#include "PrompterCore/exports/SlideTimeline.h"
#include "PrompterCore/follow/FollowState.h"
#include "PrompterCore/talks/KeywordTracker.h"
#include "PrompterCore/talks/TalkPromptDocument.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace velmora {

class Clock;

// The model behind the talk stage: one talk presented slide by slide beside the live camera,
// with its own studio whose prompter follows every slide's prompt as one text in hybrid mode.
// The voice turns the slides, heard words tick off the keywords of a keyword slide, every take
// records when each slide was shown, and every saved take gets its sidecar and then its film.
//
// Lives on the main thread. Every observed property notifies only on a real change, and every
// change of the studio is announced again through studioChanged(), so a view that watches the
// model alone redraws with the studio too. The connections to the studio are tied to the model's
// lifetime; the film task holds the model weakly and drops its result when the model has gone.
class TalkStageModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(velmora::Talk talk READ talk NOTIFY talkChanged)
    Q_PROPERTY(int currentSlide READ currentSlide NOTIFY currentSlideChanged)
    Q_PROPERTY(QSet<int> coveredKeywords READ coveredKeywords NOTIFY coveredKeywordsChanged)
    Q_PROPERTY(QList<velmora::TalkFilmMaker::Take> talkTakes READ talkTakes NOTIFY talkTakesChanged)
    Q_PROPERTY(std::optional<QString> renderingTakeID READ renderingTakeID NOTIFY renderingTakeIDChanged)
    Q_PROPERTY(std::optional<QString> message READ message NOTIFY messageChanged)

public:
    // What a stage works with besides its talk. The references must outlive the stage.
    struct Environment {
        // The stage's own studio is made on these.
        StudioModel::Environment studio;
        // The film maker the whole application shares, so that a film asked for twice is made once.
        TalkFilmMaker& films;
    };

    // A stage on slide 0 of `talk`, whose pictures are in `assets`; its studio records the camera
    // alone, never stops a take by itself and follows in hybrid mode.
    TalkStageModel(const Talk& talk, QString assets, Environment environment, QObject* parent = nullptr);
    ~TalkStageModel() override;

    StudioModel& studio() const { return *m_studio; }
    // The slides' prompts as the one text the prompter follows; fixed for the model's life.
    const TalkPromptDocument& doc() const { return m_doc; }
    const QString& assets() const { return m_assets; }

    const Talk& talk() const { return m_talk; }
    int currentSlide() const { return m_currentSlide; }
    // The slide on show; a blank, free placeholder when the talk has no slides.
    Slide slide() const;
    // The slide after the one on show, if there is one.
    std::optional<Slide> nextSlide() const;
    // Indices into the current slide's keywords that have been spoken.
    const QSet<int>& coveredKeywords() const { return m_coveredKeywords; }
    // The studio's takes that have a sidecar, newest first.
    const QList<TalkFilmMaker::Take>& talkTakes() const { return m_talkTakes; }
    // The take movie whose film is being made.
    const std::optional<QString>& renderingTakeID() const { return m_renderingTakeID; }
    // The stage's status line about takes and films.
    const std::optional<QString>& message() const { return m_message; }
    // The slide changes of the running (or last) take.
    const SlideTimeline& timeline() const { return m_timeline; }

    // Shows slide `index`: nothing for an index outside the talk or the slide already shown.
    // During a take the change goes into the timeline at the seconds recorded so far. A change
    // made by hand (`manual`) also puts the prompter on the slide's first word, when it has words;
    // the voice never moves the prompter, which is already where the speaker is.
    void show(int index, bool manual);
    // Places the camera circle of the current slide's layout in force (its own, else the talk's):
    // the centre within 0...1, the diameter within 0.12...0.8. Nothing on a talk without slides.
    void setCircle(double centerX, double centerY, double diameter);
    // Shows the presenter as `choice` says, on the current slide alone or for the whole talk (the
    // current slide then follows the talk; the other slides keep their own). A circle chosen again
    // stays where it was. Nothing on a talk without slides.
    void setLayout(CameraChoice choice, bool thisSlideOnly);
    // Takes an edited version of the talk shown when it is the same talk with the same prompts in
    // the same order; the slide, the keywords, the timeline and the studio stay as they are.
    void adopt(const Talk& newTalk);
    // Makes the film of `take`, one at a time: a call while a film is being made returns at once.
    // The film maker joins a render of the same take that someone else already runs. Reports
    // through message, renderingTakeID and talkTakes; never fails towards the caller.
    QCoro::Task<> render(TalkFilmMaker::Take take);

    // A file is where the studio take's sidecar belongs: it is a talk take.
    static bool isTalkTake(const Take& take);

signals:
    void talkChanged();
    void currentSlideChanged();
    void coveredKeywordsChanged();
    void talkTakesChanged();
    void renderingTakeIDChanged();
    void messageChanged();
    // The camera layout was changed on the stage: the whole talk as it is now.
    void talkEdited(const velmora::Talk& talk);
    // Something the studio shows has changed.
    void studioChanged();

private:
    void setTalk(const Talk& talk);
    void setCurrentSlide(int index);
    void setCoveredKeywords(const QSet<int>& covered);
    void setTalkTakes(const QList<TalkFilmMaker::Take>& takes);
    void setRenderingTakeID(const std::optional<QString>& id);
    void setMessage(const std::optional<QString>& message);

    void wireStudio();
    void wirePrompter();
    void followed(const FollowState& state);
    void heard(const QStringList& words);
    void recordingStarted();
    void takeSaved(const Take& take);
    void saveSidecar(const Take& take);
    void refreshTakes(const QList<Take>& takes);
    void resetKeywords();
    // Replaces the talk after a change of camera layout and says so.
    void editTalk(const Talk& edited);
    bool hasCurrentSlide() const;

    TalkFilmMaker& m_films;
    const TalkPromptDocument m_doc;
    const QString m_assets;
    Talk m_talk;
    int m_currentSlide = 0;
    QSet<int> m_coveredKeywords;
    QList<TalkFilmMaker::Take> m_talkTakes;
    std::optional<QString> m_renderingTakeID;
    std::optional<QString> m_message;
    SlideTimeline m_timeline;
    std::optional<KeywordTracker> m_keywordTracker;
    // Declared last: it goes first, while what its signals reach still exists.
    std::unique_ptr<StudioModel> m_studio;
};

} // namespace velmora
