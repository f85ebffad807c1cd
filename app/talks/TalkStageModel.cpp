/*
 * Runs one talk on the stage: all slide prompts become one script for a studio of its own, and the
 * place reached in that script turns the slides. Follow states arrive in followed(), which may
 * call show(); a manual show() works the other way and moves the prompter. During a take the slide
 * changes go onto a timeline, which is written beside the movie once the take is saved and then
 * used to render the film. Camera edits replace the talk held here and are announced with
 * talkEdited for the owner to write back.
 */
#include "app/talks/TalkStageModel.h"

#include "app/prompter/ChangeAndNotify.h"
#include "app/prompter/PrompterModel.h"

#include "PrompterCore/documents/Script.h"
#include "platform/clock/Clock.h"
#include "platform/concurrency/Detach.h"
#include "platform/logging/Logging.h"

#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace velmora {

namespace {

// The studio's script: every slide prompt of the talk as one text, filed under the talk's title.
Script stageScript(const Talk& talk, const TalkPromptDocument& doc, Clock& clock)
{
    const QDateTime now = clock.now();
    return Script { talk.id, talk.title, doc.tokenized().text(), talk.languageOverride, now, now };
}

QList<SlidePrompt> promptsOf(const Talk& talk)
{
    QList<SlidePrompt> prompts;
    prompts.reserve(talk.slides.size());
    for (const Slide& slide : talk.slides)
        prompts.append(slide.prompt);
    return prompts;
}

} // namespace

TalkStageModel::TalkStageModel(const Talk& talk, QString assets, Environment environment, QObject* parent)
    : QObject(parent)
    , m_films(environment.films)
    , m_doc(talk)
    , m_assets(std::move(assets))
    , m_talk(talk)
{
    // Must come before the next statement, which moves the studio environment that the clock is
    // read from.
    const Script script = stageScript(m_talk, m_doc, environment.studio.clock);
    m_studio = std::make_unique<StudioModel>(script, std::move(environment.studio));
    m_studio->setAutoStopDelay(0);
    m_studio->prompter().setMode(PromptMode::Hybrid);
    m_studio->setSceneLayout(SceneLayout::cameraOnly);
    wireStudio();
    // Takes the studio listed before its signals were connected are read once here.
    refreshTakes(m_studio->takes());
    // The first slide is current without a show() call, so its keyword tracker is set up here.
    resetKeywords();
}

TalkStageModel::~TalkStageModel()
{
    // The studio goes first and may still report while it does; nothing reaches this model then.
    m_studio->prompter().disconnect(this);
    m_studio->disconnect(this);
}

void TalkStageModel::wireStudio()
{
    StudioModel* studio = m_studio.get();
    connect(studio, &StudioModel::followStateReceived, this, &TalkStageModel::followed);
    connect(studio, &StudioModel::recordingStarted, this, &TalkStageModel::recordingStarted);
    connect(studio, &StudioModel::takeSaved, this, &TalkStageModel::takeSaved);
    connect(studio, &StudioModel::takesChanged, this, [this] { refreshTakes(m_studio->takes()); });
    connect(studio, &StudioModel::prompterChanged, this, &TalkStageModel::wirePrompter);
    wirePrompter();

    // Every observed value of the studio, and its prompter being replaced, is a change of the stage.
    const QMetaMethod announce = QMetaMethod::fromSignal(&TalkStageModel::studioChanged);
    // Qt calls slots in the order they were connected, so the handlers above have run before
    // studioChanged passes the same signal on. Properties that share a notify signal connect it
    // once each, so a listener must bear repeated announcements.
    const QMetaObject* type = studio->metaObject();
    for (int i = 0; i < type->propertyCount(); ++i) {
        const QMetaProperty property = type->property(i);
        if (property.hasNotifySignal())
            connect(studio, property.notifySignal(), this, announce);
    }
    connect(studio, &StudioModel::prompterChanged, this, &TalkStageModel::studioChanged);
}

void TalkStageModel::wirePrompter()
{
    // Runs again whenever the studio announces its prompter; the unique flag keeps one already
    // wired from reporting the same words twice.
    connect(&m_studio->prompter(), &PrompterModel::wordsHeard, this, &TalkStageModel::heard, Qt::UniqueConnection);
}

// --- Observed state ----------------------------------------------------------------------------

void TalkStageModel::setTalk(const Talk& talk)
{
    changeAndNotify(this, m_talk, talk, &TalkStageModel::talkChanged);
}

void TalkStageModel::setCurrentSlide(int index)
{
    changeAndNotify(this, m_currentSlide, index, &TalkStageModel::currentSlideChanged);
}

void TalkStageModel::setCoveredKeywords(const QSet<int>& covered)
{
    changeAndNotify(this, m_coveredKeywords, covered, &TalkStageModel::coveredKeywordsChanged);
}

void TalkStageModel::setTalkTakes(const QList<TalkFilmMaker::Take>& takes)
{
    changeAndNotify(this, m_talkTakes, takes, &TalkStageModel::talkTakesChanged);
}

void TalkStageModel::setRenderingTakeID(const std::optional<QString>& id)
{
    changeAndNotify(this, m_renderingTakeID, id, &TalkStageModel::renderingTakeIDChanged);
}

void TalkStageModel::setMessage(const std::optional<QString>& message)
{
    changeAndNotify(this, m_message, message, &TalkStageModel::messageChanged);
}

bool TalkStageModel::hasCurrentSlide() const
{
    // False for a talk without slides, where index 0 is already past the end.
    return m_currentSlide >= 0 && m_currentSlide < m_talk.slides.size();
}

Slide TalkStageModel::slide() const
{
    if (hasCurrentSlide())
        return m_talk.slides[m_currentSlide];
    // The blank slide gets a new id at each call, so its id cannot serve to recognise it.
    Slide blank;
    blank.id = QUuid::createUuid();
    blank.layout = SlideLayout::Blank;
    blank.prompt = SlidePrompt::free();
    return blank;
}

std::optional<Slide> TalkStageModel::nextSlide() const
{
    // On the last of three slides this is 3, which is not below the size, so there is no next
    // slide.
    const qsizetype next = qsizetype(m_currentSlide) + 1;
    if (next < 0 || next >= m_talk.slides.size())
        return std::nullopt;
    return m_talk.slides[next];
}

// --- Slides ------------------------------------------------------------------------------------

void TalkStageModel::show(int index, bool manual)
{
    // Asking for the slide already shown must change nothing: going on would clear its covered
    // keywords and add a needless timeline entry.
    if (index < 0 || index >= m_talk.slides.size() || index == m_currentSlide)
        return;
    setCurrentSlide(index);
    // Turning to index 2 when 12.5 s are recorded enters slide 2 at 12.5.
    if (m_studio->isRecording())
        m_timeline.record(index, m_studio->recordedSeconds());
    resetKeywords();
    // A slide turned by following leaves the prompter alone, as the speaker's place in the text is
    // what turned it.
    if (!manual)
        return;
    // A slide without a first token leaves the prompter where it is.
    if (const std::optional<qsizetype> first = m_doc.firstToken(index))
        m_studio->prompter().jump(*first);
}

void TalkStageModel::followed(const FollowState& state)
{
    // While the speaker is off script the token index is ignored, so a digression turns no slide.
    if (state.isOffScript)
        return;
    if (const std::optional<qsizetype> target = m_doc.slideToShow(m_currentSlide, state.tokenIndex))
        show(int(*target), false);
}

// Call only after the current slide is set, since the tracker is built from slide(). Slides of
// another prompt kind have no tracker, and heard() then ignores the words.
void TalkStageModel::resetKeywords()
{
    setCoveredKeywords({});
    const Slide current = slide();
    if (current.prompt.kind() == SlidePrompt::Case::Keywords)
        m_keywordTracker.emplace(current.prompt.keywordList());
    else
        m_keywordTracker.reset();
}

void TalkStageModel::heard(const QStringList& words)
{
    if (!m_keywordTracker)
        return;
    // When the words cover something, the tracker's whole covered set is published, not just the
    // new part.
    if (!m_keywordTracker->hear(words).isEmpty())
        setCoveredKeywords(m_keywordTracker->covered());
}

// --- Camera layouts ----------------------------------------------------------------------------

void TalkStageModel::setCircle(double centerX, double centerY, double diameter)
{
    // Without slides there is no slide whose layout could change.
    if (!hasCurrentSlide())
        return;
    // Values out of range are pulled to the nearest limit: a centre of 1.2 becomes 1.0, a diameter
    // of 0.05 becomes 0.12 and one of 0.95 becomes 0.8.
    const CameraLayout circle = CameraLayout::circle(
        std::clamp(centerX, 0.0, 1.0), std::clamp(centerY, 0.0, 1.0), std::clamp(diameter, 0.12, 0.8));
    Talk edited = m_talk;
    Slide& current = edited.slides[m_currentSlide];
    // A slide with a layout of its own gets the circle itself; otherwise the talk's shared layout
    // changes.
    if (current.camera)
        current.camera = circle;
    else
        edited.camera = circle;
    editTalk(edited);
}

void TalkStageModel::setLayout(CameraChoice choice, bool thisSlideOnly)
{
    if (!hasCurrentSlide())
        return;
    // The choice builds on the layout of the scope being changed: this slide's or the talk's.
    const CameraLayout& base = thisSlideOnly ? m_talk.cameraFor(m_currentSlide) : m_talk.camera;
    const CameraLayout layout = choice.layout(base);
    Talk edited = m_talk;
    Slide& current = edited.slides[m_currentSlide];
    if (thisSlideOnly) {
        current.camera = layout;
    } else {
        edited.camera = layout;
        // The slide's own layout is dropped so that the talk's new one shows here; other slides
        // keep theirs.
        current.camera.reset();
    }
    editTalk(edited);
}

void TalkStageModel::editTalk(const Talk& edited)
{
    setTalk(edited);
    // A receiver that writes the edit back can re-enter through adopt() and replace m_talk while
    // still reading this reference.
    emit talkEdited(m_talk);
}

// Takes over edits made elsewhere that leave the prompts alone, such as a title or a camera
// layout. Equal prompts mean an equal slide count, so the current index stays valid. No talkEdited
// is emitted, so the edit does not travel back to its source.
void TalkStageModel::adopt(const Talk& newTalk)
{
    // The followed text was made from these prompts and stays as it is.
    if (newTalk.id != m_talk.id || promptsOf(newTalk) != m_doc.prompts())
        return;
    setTalk(newTalk);
}

// --- Takes -------------------------------------------------------------------------------------

void TalkStageModel::recordingStarted()
{
    m_timeline = SlideTimeline();
    // show() records only changes, so the slide already on stage is entered at second 0; without
    // it the start of the take would have no slide.
    m_timeline.record(m_currentSlide, 0);
}

void TalkStageModel::takeSaved(const Take& take)
{
    saveSidecar(take);
    // After every take the prompter stops scrolling and following.
    PrompterModel& prompter = m_studio->prompter();
    detach(prompter.stop(), &prompter);
}

void TalkStageModel::saveSidecar(const Take& take)
{
    const QString movie = take.url.toLocalFile();
    const TalkFilmMaker::Sidecar sidecar { m_talk, m_timeline };
    if (!TalkFilmMaker::writeSidecar(sidecar, movie)) {
        // The take itself is kept; without its timeline it cannot become a film.
        qCWarning(lcTalks) << "take" << QFileInfo(movie).fileName() << "saved without its slide timeline";
        setMessage(tr("Tagningen sparades utan bildernas tidslinje."));
    }
    // The sidecar has to be written first: isTalkTake() looks for that file, and a take without
    // one is not listed, so no film is started for it.
    refreshTakes(m_studio->takes());
    const auto listed = std::find_if(m_talkTakes.cbegin(), m_talkTakes.cend(),
        [&movie](const TalkFilmMaker::Take& row) { return row.camera == movie; });
    if (listed != m_talkTakes.cend())
        detach(render(*listed), this);
}

bool TalkStageModel::isTalkTake(const Take& take)
{
    // A folder of that name is no sidecar.
    return QFileInfo(TalkFilmMaker::sidecarPath(take.url.toLocalFile())).isFile();
}

void TalkStageModel::refreshTakes(const QList<Take>& takes)
{
    QList<TalkFilmMaker::Take> rows;
    for (const Take& take : takes) {
        if (!isTalkTake(take))
            continue;
        const QString movie = take.url.toLocalFile();
        const QString film = TalkFilmMaker::filmPath(movie);
        // Whether a film exists is read from the disk, so films made before this model existed are
        // found too.
        rows.append(TalkFilmMaker::Take {
            movie, take.date, take.duration, QFileInfo::exists(film) ? std::optional(film) : std::nullopt });
    }
    setTalkTakes(rows);
}

QCoro::Task<> TalkStageModel::render(TalkFilmMaker::Take take)
{
    // One film at a time: a call made during a render returns without queueing its take. The id is
    // set before the first suspension, so two calls cannot both pass.
    if (m_renderingTakeID)
        co_return;
    // The model can be destroyed while the render is awaited; this pointer then turns null and no
    // member may be touched.
    const QPointer<TalkStageModel> self(this);
    setRenderingTakeID(take.camera);
    setMessage(tr("Skapar filmen …"));
    // The talk as it is now, kept here for the whole render.
    const Talk current = m_talk;
    TalkFilmMaker& films = m_films;
    QCoro::Task<TalkFilmMaker::FilmResult> rendering = films.render(take, current);
    const TalkFilmMaker::FilmResult made = co_await std::move(rendering);
    if (!self)
        co_return;
    if (made) {
        // The row is looked up again by its movie path, because refreshTakes() may have replaced
        // the list during the render; a take gone by then is left out.
        QList<TalkFilmMaker::Take> rows = m_talkTakes;
        const auto row = std::find_if(
            rows.begin(), rows.end(), [&take](const TalkFilmMaker::Take& r) { return r.camera == take.camera; });
        if (row != rows.end()) {
            row->film = made.value().url;
            setTalkTakes(rows);
        }
        setMessage(tr("Filmen klar ✓"));
    } else {
        qCWarning(lcTalks) << "film of" << QFileInfo(take.camera).fileName() << "failed:" << made.detail();
        setMessage(tr("Kunde inte skapa filmen: %1").arg(made.failure().text()));
    }
    // Cleared after success and failure alike, or every later render() would return at its first
    // check.
    setRenderingTakeID(std::nullopt);
}

} // namespace velmora
