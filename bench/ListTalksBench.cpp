/*
 * Times the listing of 100 talks through VelmoraTools, once cold and once warm. A Listing fills a
 * library over temporary files and lends it to the tools that each benchmark builds; its list()
 * blocks until the listing coroutine is done. The two benchmarks differ in where the tools are
 * built: inside the timed loop, so each pass starts without earlier results, or before it, with
 * one untimed call ahead.
 */
#include "app/ai/AppPace.h"
#include "app/ai/TalkTakes.h"
#include "app/ai/VelmoraTools.h"
#include "app/talks/TalkLibrary.h"

#include "PrompterCore/pace/PaceProfile.h"
#include "PrompterCore/stores/TalkStore.h"
#include "platform/clock/VirtualClock.h"
#include "platform/settings/Settings.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <memory>

using namespace velmora;

namespace {

// Five takes for every talk.
class FiveTakes final : public TalkTakes {
public:
    QCoro::Task<int> count(const Talk&) override { co_return 5; }
};

// The language follows the talk's parity, so half the talks are English and half Swedish; talk 3
// gets the Swedish sentences. The slide number in brackets keeps the eight texts of a talk from
// being equal.
QString spokenText(int talk, int slide)
{
    static const QStringList english { QStringLiteral("Today we look at how a short lesson is planned"),
        QStringLiteral("and why every slide should carry one idea that the audience remembers"),
        QStringLiteral("before the next one takes over the screen and the story moves on.") };
    static const QStringList swedish { QStringLiteral("I dag tittar vi på hur en kort lektion planeras"),
        QStringLiteral("och varför varje bild ska bära en tanke som publiken minns"),
        QStringLiteral("innan nästa tar över skärmen och berättelsen går vidare.") };
    const QStringList& words = talk % 2 ? swedish : english;
    return QStringLiteral("%1 %2 %3 (%4)").arg(words[0], words[1], words[2]).arg(slide);
}

// 100 talks of eight script slides each in a library over a temporary talks file.
struct Listing {
    // Members are initialised in this order and destroyed in reverse: the folder comes first
    // because the paths below are taken from it, and the library follows the store, settings and
    // clock it is built from.
    QTemporaryDir dir;
    VirtualClock clock;
    TalkStore store { dir.filePath(QStringLiteral("talks.json")), clock };
    Settings settings { dir.filePath(QStringLiteral("settings.ini")) };
    TalkLibrary library { store, settings, clock };
    PaceProfile profile { dir.filePath(QStringLiteral("pace.json")) };
    FiveTakes takes;

    Listing()
    {
        QFile file(dir.filePath(QStringLiteral("talks.json")));
        if (file.open(QIODevice::WriteOnly))
            file.write("[]");
        // Closing writes out what QFile still buffers, so the load below reads the complete empty
        // array.
        file.close();
        QCoro::waitFor(library.load());
        for (int t = 0; t < 100; ++t) {
            Talk talk { QUuid::createUuid(), QStringLiteral("Föredrag %1").arg(t) };
            for (int s = 0; s < 8; ++s)
                talk.slides.append(Slide { QUuid::createUuid(), SlideLayout::Bullets,
                    QStringLiteral("Rubrik %1").arg(s), {}, {}, std::nullopt, SlidePrompt::script(spokenText(t, s)) });
            library.add(talk);
        }
    }

    QJsonObject list(VelmoraTools& tools) { return QCoro::waitFor(tools.listTalks()); }
};

// list_talks on 100 talks as the first call of a run finds them: every language still to detect.
void BM_ListTalksFirstCall(benchmark::State& state)
{
    Listing listing;
    for (auto _ : state) {
        // Built anew on each pass, so nothing these two objects remember reaches the next one;
        // their construction is timed too.
        AppPace pace(listing.profile);
        VelmoraTools tools(listing.library, pace, listing.clock);
        tools.setTakes(&listing.takes);
        benchmark::DoNotOptimize(listing.list(tools));
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_ListTalksFirstCall)->Unit(benchmark::kMillisecond);

// The next call, beside the first: the languages of unchanged talks are known.
void BM_ListTalksNextCall(benchmark::State& state)
{
    Listing listing;
    AppPace pace(listing.profile);
    VelmoraTools tools(listing.library, pace, listing.clock);
    tools.setTakes(&listing.takes);
    listing.list(tools);
    for (auto _ : state)
        benchmark::DoNotOptimize(listing.list(tools));
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_ListTalksNextCall)->Unit(benchmark::kMillisecond);

} // namespace
