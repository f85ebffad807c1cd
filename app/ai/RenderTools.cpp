/*
 * Supplies the bodies of the tools render_slides, list_takes and make_film to a VelmoraTools
 * object. install() creates the shared instance and binds its methods. A call resolves the talk
 * from its arguments, awaits the drawing, listing or rendering, and turns the outcome into JSON;
 * problems come back as refusals with a text for the caller. The tools and the film maker may go
 * away while a call waits, so the methods keep this object alive and test those pointers before
 * relying on them.
 */
#include "app/ai/RenderTools.h"

#include "app/talks/SlideSheet.h"
#include "app/talks/TalkLibrary.h"

#include "PrompterCore/stores/TalkStore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonValue>
#include <QStringList>

#include <cmath>
#include <limits>

namespace velmora {

namespace {

const QString closedText = QStringLiteral("The AI link is closing. Try again.");

// A JSON number as a slide position; none for a fraction or a number out of range.
std::optional<int> position(const QJsonValue& value)
{
    const double number = value.toDouble();
    // The range is checked before the conversion because casting a double that does not fit into
    // an int is undefined in C++. 1e10 gives none.
    if (!std::isfinite(number) || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(std::trunc(number));
}

// Clears the film-in-progress name however the render ends.
struct RenderingMark {
    // A QPointer, because the tools may be destroyed while the render is still running; the
    // destructor then has nothing to clear.
    QPointer<VelmoraTools> tools;
    ~RenderingMark()
    {
        if (tools)
            tools->setRendering(std::nullopt);
    }
};

} // namespace

RenderTools::RenderTools(VelmoraTools& tools, TalkFilmMaker* films)
    : m_tools(&tools)
    , m_films(films)
{
}

std::shared_ptr<RenderTools> RenderTools::install(VelmoraTools& tools, TalkFilmMaker* films)
{
    using Member = QCoro::Task<Outcome<QJsonObject>> (RenderTools::*)(QJsonObject);
    // The object has to be owned by a shared_ptr from the start, since its coroutines call
    // shared_from_this().
    const auto shared = std::make_shared<RenderTools>(tools, films);
    const auto bind = [shared](Member member) {
        // Each bound body holds a share of the object, so it lives at least as long as any of
        // them.
        return [shared, member](QJsonObject arguments) { return ((*shared).*member)(std::move(arguments)); };
    };
    tools.setBody(QStringLiteral("render_slides"), { true, bind(&RenderTools::renderSlides) });
    // Without a film maker only render_slides is registered.
    if (films) {
        tools.setBody(QStringLiteral("list_takes"), { false, bind(&RenderTools::listTakes) });
        tools.setBody(QStringLiteral("make_film"), { false, bind(&RenderTools::makeFilm) });
        // This hands over a bare pointer without a share. The object behind it is kept alive by
        // the bodies and by the pointer returned to the caller.
        tools.setTakes(shared.get());
    }
    return shared;
}

// A numeric "index" wins over "indices", and "indices" counts only if every element is a number;
// otherwise the first slides are taken, up to maxSlides. With 20 slides, index 25 gives an empty
// list, indices [3, 3, 99] gives [3, 3], and indices [4, "a"] falls back to the first slides. An
// empty "indices" array stays empty and does not fall back.
QList<int> RenderTools::requestedSlides(const QJsonObject& arguments, qsizetype slideCount)
{
    QList<std::optional<int>> requested;
    const QJsonValue index = arguments.value(QStringLiteral("index"));
    const QJsonValue indices = arguments.value(QStringLiteral("indices"));
    bool allNumbers = indices.isArray();
    for (const QJsonValue& element : indices.toArray())
        allNumbers = allNumbers && element.isDouble();
    if (index.isDouble()) {
        requested = { position(index) };
    } else if (allNumbers) {
        for (const QJsonValue& element : indices.toArray())
            requested.append(position(element));
    } else {
        for (int i = 0; i < std::min<qsizetype>(slideCount, maxSlides); ++i)
            requested.append(i);
    }
    QList<int> kept;
    // Positions outside the talk are dropped without notice, while order and duplicates are kept.
    for (const std::optional<int>& wanted : requested) {
        if (wanted && *wanted >= 0 && *wanted < slideCount)
            kept.append(*wanted);
    }
    return kept;
}

QCoro::Task<RenderTools::Outcome<QJsonObject>> RenderTools::renderSlides(QJsonObject arguments)
{
    // Holds a share in the coroutine's frame, so the object survives the wait even if the tool
    // bodies are replaced meanwhile.
    const auto keep = shared_from_this();
    if (!m_tools)
        co_return VelmoraTools::refusal(closedText);
    Outcome<Talk> resolved = VelmoraTools::resolve(arguments, m_tools->library());
    if (!resolved)
        co_return resolved.failure();
    // The talk is moved into the frame, so drawing and caption use the same slide list throughout
    // the call.
    const Talk talk = std::move(resolved.value());
    const qsizetype n = talk.slides.size();
    if (n == 0)
        co_return VelmoraTools::refusal(QStringLiteral("The talk has no slides."));
    const QList<int> slides = requestedSlides(arguments, n);
    // Reached when no requested position exists. For a talk of 5 slides the text ends in "0…4", as
    // positions count from zero.
    if (slides.isEmpty())
        co_return VelmoraTools::refusal(
            QStringLiteral("No such slides. The talk has 0\u2026") + QString::number(n - 1) + QLatin1Char('.'));
    // Only an explicit "indices" list can get here, because the fallback already stops at
    // maxSlides. The count is taken after the filter, so positions that do not exist do not use up
    // the limit.
    if (slides.size() > maxSlides)
        co_return VelmoraTools::refusal(QStringLiteral("At most 12 slides per call."));

    const QString assets = m_tools->library().store().assetsDirectory(talk.id);
    QCoro::Task<std::optional<QByteArray>> drawing = SlideSheet::render(talk, slides, assets);
    const std::optional<QByteArray> jpeg = co_await std::move(drawing);
    if (!jpeg)
        co_return VelmoraTools::refusal(QStringLiteral("Could not draw the slides."));

    QString caption;
    if (slides.size() == 1) {
        caption = QStringLiteral("Slide ") + QString::number(slides.first())
            + QStringLiteral(" as it appears in the film (grey = the presenter).");
    } else {
        QStringList numbers;
        for (int slide : slides)
            numbers << QString::number(slide);
        caption = QStringLiteral("Slides ") + numbers.join(QStringLiteral(", "))
            + QStringLiteral(", labelled; grey = the presenter.");
    }
    // JSON cannot carry raw bytes, so the JPEG travels as base64 text with its type beside it.
    const QJsonObject image { { QStringLiteral("type"), QStringLiteral("image") },
        { QStringLiteral("data"), QString::fromLatin1(jpeg->toBase64()) },
        { QStringLiteral("mimeType"), QStringLiteral("image/jpeg") } };
    const QJsonObject text { { QStringLiteral("type"), QStringLiteral("text") }, { QStringLiteral("text"), caption } };
    co_return QJsonObject { { QStringLiteral("content"), QJsonArray { image, text } },
        { QStringLiteral("isError"), false } };
}

QJsonArray RenderTools::takesJSON(const QList<TalkFilmMaker::Take>& takes)
{
    QJsonArray entries;
    for (const TalkFilmMaker::Take& take : takes) {
        QJsonObject entry { { QStringLiteral("take"), take.camera },
            { QStringLiteral("recorded"), take.date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")) },
            { QStringLiteral("seconds"), VelmoraTools::decimal(take.duration) } };
        if (take.film) {
            entry.insert(QStringLiteral("film"), *take.film);
            const QFileInfo film(*take.film);
            // The chapter path is derived from the film's path and not looked up on disk:
            // "/f/talk.mp4" gives "/f/talk.kapitel.vtt". completeBaseName() cuts only the last
            // suffix, so "a.b.mp4" keeps "a.b".
            entry.insert(QStringLiteral("chapters"),
                film.dir().filePath(film.completeBaseName() + QStringLiteral(".kapitel.vtt")));
        }
        entries.append(entry);
    }
    return entries;
}

QCoro::Task<int> RenderTools::count(const Talk& talk)
{
    const auto keep = shared_from_this();
    // A film maker that has gone counts as no takes, not as a failure; entries() does the same
    // with an empty array.
    if (!m_films)
        co_return 0;
    QCoro::Task<QList<TalkFilmMaker::Take>> listing = m_films->takes(talk);
    const QList<TalkFilmMaker::Take> takes = co_await std::move(listing);
    co_return int(takes.size());
}

QCoro::Task<QJsonArray> RenderTools::entries(const Talk& talk)
{
    const auto keep = shared_from_this();
    if (!m_films)
        co_return QJsonArray();
    QCoro::Task<QList<TalkFilmMaker::Take>> listing = m_films->takes(talk);
    const QList<TalkFilmMaker::Take> takes = co_await std::move(listing);
    co_return takesJSON(takes);
}

// The common entry check of listTakes() and makeFilm(): both pointers must still be there before
// the talk is looked up.
RenderTools::Outcome<Talk> RenderTools::takesTalk(const QJsonObject& arguments) const
{
    if (!m_tools || !m_films)
        return VelmoraTools::refusal(closedText);
    return VelmoraTools::resolve(arguments, m_tools->library());
}

QCoro::Task<RenderTools::Outcome<QJsonObject>> RenderTools::listTakes(QJsonObject arguments)
{
    const auto keep = shared_from_this();
    Outcome<Talk> resolved = takesTalk(arguments);
    if (!resolved)
        co_return resolved.failure();
    // entries() takes the talk by reference, so the resolved value has to stay in this frame until
    // the wait is over.
    QCoro::Task<QJsonArray> listing = entries(resolved.value());
    const QJsonArray takes = co_await std::move(listing);
    co_return QJsonObject { { QStringLiteral("takes"), takes } };
}

QCoro::Task<RenderTools::Outcome<QJsonObject>> RenderTools::makeFilm(QJsonObject arguments)
{
    const auto keep = shared_from_this();
    Outcome<Talk> resolved = takesTalk(arguments);
    if (!resolved)
        co_return resolved.failure();
    const Talk talk = std::move(resolved.value());
    // The film maker can be used without a new test here, because takesTalk() has just checked it
    // and nothing has been awaited since.
    QCoro::Task<QList<TalkFilmMaker::Take>> listing = m_films->takes(talk);
    const QList<TalkFilmMaker::Take> takes = co_await std::move(listing);
    // Both pointers are tested again, since either may have gone during the listing.
    if (!m_tools || !m_films)
        co_return VelmoraTools::refusal(closedText);
    if (takes.isEmpty())
        co_return VelmoraTools::refusal(QStringLiteral(
            "The talk has no recorded takes yet. The person records it in Velmora (F\u00F6redrag \u2192 Spela in)."));

    // The argument only picks among the listed takes: it never names a file by itself.
    std::optional<TalkFilmMaker::Take> chosen;
    const QJsonValue wanted = arguments.value(QStringLiteral("take"));
    if (wanted.isString()) {
        const QString name = wanted.toString();
        for (const TalkFilmMaker::Take& take : takes) {
            // Either the full path or the bare file name selects a take, so "a.mov" finds
            // "/x/a.mov". If two takes share a file name, the earlier one in the list is chosen.
            if (take.camera == name || QFileInfo(take.camera).fileName() == name) {
                chosen = take;
                break;
            }
        }
        if (!chosen)
            co_return VelmoraTools::refusal(
                QStringLiteral("No take ") + name + QStringLiteral(". list_takes shows them."));
    } else {
        // An absent argument, or one that is not a string, selects the first take in the order the
        // film maker listed them.
        chosen = takes.first();
    }

    // The name is published before the render begins, and the mark that clears it is created
    // before anything is awaited.
    m_tools->setRendering(QFileInfo(chosen->camera).fileName());
    // Declared outside the block so that the result outlives the mark. The name is cleared when
    // the block ends, before the answer is built, and also if the coroutine is destroyed in the
    // middle of the render.
    std::optional<TalkFilmMaker::FilmResult> made;
    {
        const RenderingMark mark { m_tools };
        QCoro::Task<TalkFilmMaker::FilmResult> rendering = m_films->render(*chosen, talk);
        TalkFilmMaker::FilmResult result = co_await std::move(rendering);
        made.emplace(std::move(result));
    }
    // The optional is filled by now; the test asks whether the render result inside it is a
    // failure.
    if (!*made)
        co_return VelmoraTools::refusal(made->failure().text());
    const TalkFilmMaker::Film& film = made->value();
    QJsonObject answer { { QStringLiteral("film"), film.url }, { QStringLiteral("chapters"), film.chapters },
        { QStringLiteral("seconds"), VelmoraTools::decimal(film.duration) },
        { QStringLiteral("subtitles_cover_whole_film"), film.subtitlesComplete },
        { QStringLiteral("message"), QStringLiteral("Rendered the film with the slides as they are now.") } };
    // The member is left out, not set to null, when the film has no subtitles.
    if (film.subtitles)
        answer.insert(QStringLiteral("subtitles"), *film.subtitles);
    co_return answer;
}

} // namespace velmora
