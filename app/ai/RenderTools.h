#pragma once

#include "app/ai/TalkTakes.h"
#include "app/ai/VelmoraTools.h"
#include "app/talks/TalkFilmMaker.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <memory>

namespace velmora {

// The tools that show a talk as the audience sees it and turn a take into a film: render_slides
// (a contact sheet of chosen slides as one JPEG), list_takes and make_film. Also the take listing
// of the talk answer, from the film maker.
//
// make_film renders through the film maker, which shares one render of a film with every caller
// (the stage included); the "take" argument is matched only against the listed takes, so no other
// file is ever opened from it. Main thread only.
class RenderTools final : public TalkTakes, public std::enable_shared_from_this<RenderTools> {
public:
    template<typename T> using Outcome = VelmoraTools::Outcome<T>;

    static constexpr int maxSlides = 12;

    // `films` must outlive the tools' bodies (or be replaced first).
    RenderTools(VelmoraTools& tools, TalkFilmMaker* films);

    // Installs render_slides on `tools`; with `films` also list_takes and make_film, and makes
    // them the tools' take listing.
    static std::shared_ptr<RenderTools> install(VelmoraTools& tools, TalkFilmMaker* films);

    // A complete tool result: the sheet as an image item and its caption.
    QCoro::Task<Outcome<QJsonObject>> renderSlides(QJsonObject arguments);
    QCoro::Task<Outcome<QJsonObject>> listTakes(QJsonObject arguments);
    QCoro::Task<Outcome<QJsonObject>> makeFilm(QJsonObject arguments);

    // The slides render_slides draws: "index" when it is a number, else "indices" when it is an
    // array of numbers, else the first twelve; then only those inside the talk, repeats kept.
    static QList<int> requestedSlides(const QJsonObject& arguments, qsizetype slideCount);

    // The take entries the AI is shown, in the given order.
    static QJsonArray takesJSON(const QList<TalkFilmMaker::Take>& takes);

    QCoro::Task<int> count(const Talk& talk) override;
    QCoro::Task<QJsonArray> entries(const Talk& talk) override;

private:
    // The talk a take tool is about, while the tools and the film maker are there.
    Outcome<Talk> takesTalk(const QJsonObject& arguments) const;

    QPointer<VelmoraTools> m_tools;
    QPointer<TalkFilmMaker> m_films;
};

} // namespace velmora
