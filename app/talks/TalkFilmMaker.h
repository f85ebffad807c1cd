#pragma once

#include "PrompterCore/documents/Talk.h"
#include "PrompterCore/exports/SlideTimeline.h"
#include "platform/foundation/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stop_token>

namespace velmora {

class Clock;
class MediaEngine;
class TakeMemory;
class TalkStore;

// Why a talk film could not be made.
enum class TalkFilmError {
    NoTimeline, // the take has no readable sidecar
    RenderFailed, // the film renderer failed; the failure's texts are the renderer's own
};

// The takes of talks and the films made of them. A take recorded on the talk stage is an
// ordinary studio movie in the talk's take folder; what makes it a talk take is its sidecar,
// "<stem>.foredrag.json" beside the movie: the talk as it was presented and the timeline of slide
// changes during the take. A film is composed from the camera movie and the slides, with its
// chapters and a copy of the take's subtitles beside it:
//
//     tagning-X.mov                 the take (camera and sound)
//     tagning-X.foredrag.json       its sidecar
//     tagning-X.srt                 its subtitles (written by the studio)
//     tagning-X-film.mov            the film
//     tagning-X-film.kapitel.vtt    the film's WebVTT chapters
//     tagning-X-film.srt            the copy of the subtitles
//
// Lives on the main thread; reading folders, probing movies and painting slides run on worker
// threads. The stage and the AI tools share one maker, so one render of a film is shared by every
// caller that asks for it while it runs, and the listings remember each take's length and each
// sidecar's talk while the file keeps its size, modification time and inode.
class TalkFilmMaker final : public QObject {
    Q_OBJECT

public:
    // The content of one sidecar file.
    struct Sidecar {
        // The talk as it was on the stage when the take was saved.
        Talk talk;
        // The slide changes of the take; indices refer to `talk`'s slides.
        SlideTimeline timeline;

        // {"talk": the talk store's form of a talk, "timeline": {"events": [...]}}, pretty-printed
        // with sorted keys and dates as yyyy-MM-ddTHH:mm:ssZ. Fails for dates or times that
        // cannot be written and read back.
        Result<QByteArray> encoded() const;
        // Both members are required; dates must be internet date-time text. A talk's missing
        // dates take `clock`'s time, as the talk store reads them.
        static Result<Sidecar> decode(const QByteArray& data, Clock& clock);

        friend bool operator==(const Sidecar&, const Sidecar&) = default;
    };

    // One talk take as the stage, the AI tools and publishing list it. Rows are keyed by `camera`.
    struct Take {
        // The take movie.
        QString camera;
        // When the take was recorded (UTC); distantPast() when nothing tells.
        QDateTime date;
        // Seconds; 0 when the movie's length cannot be read.
        double duration = 0;
        // The take's film, present only when that file exists.
        std::optional<QString> film;

        friend bool operator==(const Take&, const Take&) = default;
    };

    // What one render made.
    struct Film {
        QString url;
        // The WebVTT chapter file beside the film (named whether or not it could be written).
        QString chapters;
        // The copy of the take's subtitles beside the film; none when the take has no subtitle
        // file or the copy failed.
        std::optional<QString> subtitles;
        // Seconds; 0 when the finished film's length cannot be read.
        double duration = 0;
        // The subtitles cover the whole film: every recorded slide was read from its script and
        // the copy is there.
        bool subtitlesComplete = false;

        friend bool operator==(const Film&, const Film&) = default;
    };

    using FilmResult = Result<Film, TalkFilmError>;

    // `media` probes and renders, `store` resolves each talk's slide pictures, `clock` dates a
    // sidecar's talk read without its dates; `takeLibrary` holds one take folder per title. The
    // references must outlive the maker.
    TalkFilmMaker(
        MediaEngine& media, const TalkStore& store, Clock& clock, QString takeLibrary, QObject* parent = nullptr);
    // Stops the renders still running and waits for them to end.
    ~TalkFilmMaker() override;

    // The take folder of `talk` (from its title; a renamed talk does not see its earlier takes).
    QString takesDirectory(const Talk& talk) const;

    // The takes of `talk`, newest first (takes of equal dates in the folder's order by name):
    // every "mov" movie (any case) of its folder with a sidecar of that talk beside it. Never
    // fails; no folder gives no takes.
    QCoro::Task<QList<Take>> takes(const Talk& talk);

    // Writes the sidecar of the take movie `takePath`, replacing any earlier one atomically.
    // False (and logged) when it could not be written; an earlier sidecar then stays as it was.
    static bool writeSidecar(const Sidecar& sidecar, const QString& takePath);

    // Makes the film of `take` from its sidecar and the talk as it is now (`current`), then its
    // chapters and the copy of its subtitles. A failed render keeps the earlier film, chapters
    // and subtitle copy as they were. A render of a film that is already being made joins it and
    // gets its result.
    QCoro::Task<FilmResult> render(const Take& take, const Talk& current);

    // The talk a film shows: the recorded talk with the recorded slides in their recorded order,
    // each replaced by the current slide of the same id where there is one, and the current
    // talk's camera layout and theme.
    static Talk talkForFilm(const Talk& recorded, const Talk& current);

    // The files of a take, from its movie's path.
    static QString sidecarPath(const QString& takePath);
    static QString filmPath(const QString& takePath);
    static QString chaptersPath(const QString& takePath);
    static QString subtitlesCopyPath(const QString& takePath);

    // The time in a take movie's name "tagning-yyyyMMdd-HHmmss[-n].<ext>" (local time), in UTC;
    // none for any other name.
    static std::optional<QDateTime> dateInName(const QString& fileName);
    // The first day of year 1, UTC: the date of a take that nothing dates.
    static QDateTime distantPast();
    // Newest first; takes of equal dates keep their order.
    static void sortNewestFirst(QList<Take>& takes);

    // The text of TalkFilmError::NoTimeline.
    static QString noTimelineText();

private:
    struct Running;

    MediaEngine& m_media;
    const TalkStore& m_store;
    Clock& m_clock;
    QString m_takeLibrary;
    std::shared_ptr<TakeMemory> m_memory;
    // The renders running now, by film path.
    QHash<QString, std::shared_ptr<Running>> m_running;
    std::stop_source m_stop;
};

} // namespace velmora
