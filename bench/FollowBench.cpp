#include "PrompterCore/follow/FollowEngine.h"
#include "PrompterCore/follow/Similarity.h"
#include "PrompterCore/text/TokenizedScript.h"

#include <benchmark/benchmark.h>

#include <QLoggingCategory>
#include <QStringList>

#include <cmath>
#include <map>
#include <vector>

using namespace velmora;

namespace {

// A small deterministic random source, so every run reads the same scripts the same way.
class Lcg {
public:
    explicit Lcg(quint32 seed)
        : m_state(seed)
    {
    }
    quint32 next(quint32 bound)
    {
        m_state = m_state * 1664525u + 1013904223u;
        return (m_state >> 8) % bound;
    }
    bool chance(int percent) { return next(100) < quint32(percent); }

private:
    quint32 m_state;
};

QString madeUpWord(Lcg& random, const QStringList& syllables, int count)
{
    QString word;
    for (int k = 0; k < count; ++k)
        word += syllables[int(random.next(quint32(syllables.size())))];
    return word;
}

// Swedish-like prose: about half the words from a list of common short words, the rest from a
// pool of a quarter as many rarer words as the script is long, so words repeat as in real text.
TokenizedScript makeScript(int tokens)
{
    const QStringList common = QStringLiteral("och det att i en som är på för med jag har inte till den av om "
                                              "så var men vi kan de du ett man när nu bara sedan också här")
                                   .split(QLatin1Char(' '));
    const QStringList syllables
        = QStringLiteral("ka,lo,mi,sä,tor,ben,ul,ri,gö,nas,pe,vi,ström,da,el,fy,rå,ne,sk,an").split(QLatin1Char(','));
    Lcg random(4711u + quint32(tokens));
    QStringList pool;
    for (int i = 0; i < tokens / 4; ++i)
        pool.append(madeUpWord(random, syllables, 2 + int(random.next(3))));
    QStringList words;
    for (int i = 0; i < tokens; ++i) {
        words.append(random.chance(50) ? common[int(random.next(quint32(common.size())))]
                                       : pool[int(random.next(quint32(pool.size())))]);
    }
    return TokenizedScript(words.join(QLatin1Char(' ')));
}

// A word as a recogniser might mishear it: one letter changed.
QString misheard(const QString& word, Lcg& random)
{
    QString out = word;
    out[int(random.next(quint32(out.size())))] = QChar(u'a' + char16_t(random.next(26)));
    return out;
}

struct Scenario {
    TokenizedScript script;
    std::vector<QStringList> updates; // one heard word each
};

// Reading the script from start to end with recognition mistakes, repeats and short skips.
Scenario readingScenario(int tokens)
{
    Scenario s { makeScript(tokens), {} };
    Lcg random(17u);
    const auto& list = s.script.tokens();
    for (qsizetype i = 0; i < s.script.size(); ++i) {
        if (random.chance(4) && i > 2) { // the reader repeats the last word or two
            for (qsizetype k = i - 1 - qsizetype(random.next(2)); k < i; ++k)
                s.updates.push_back({ list[size_t(k)].normalized });
        }
        if (random.chance(4)) { // a word or two skipped
            i += 1 + qsizetype(random.next(2));
            if (i >= s.script.size())
                break;
        }
        const QString& word = list[size_t(i)].normalized;
        s.updates.push_back({ random.chance(8) ? misheard(word, random) : word });
    }
    return s;
}

// Reading in stretches of 12 to 20 words, each followed by an aside of 8 to 16 words that
// are not in the script, after which the reader goes on where the stretch ended.
Scenario asidesScenario(int tokens)
{
    Scenario s { makeScript(tokens), {} };
    const QStringList aside = QStringLiteral("zo,qu,xe,wy,jo,hu,ce").split(QLatin1Char(','));
    const QStringList chatter = QStringLiteral("jag tror ju liksom alltså typ eh öh").split(QLatin1Char(' '));
    Lcg random(23u);
    const auto& list = s.script.tokens();
    qsizetype i = 0;
    while (i < s.script.size()) {
        const qsizetype stretch = 12 + qsizetype(random.next(9));
        for (const qsizetype end = std::min(i + stretch, s.script.size()); i < end; ++i)
            s.updates.push_back({ list[size_t(i)].normalized });
        for (int k = 8 + int(random.next(9)); k > 0; --k) {
            s.updates.push_back({ random.chance(30) ? chatter[int(random.next(quint32(chatter.size())))]
                                                    : madeUpWord(random, aside, 2 + int(random.next(2))) });
        }
    }
    return s;
}

const Scenario& cached(int tokens, bool asides)
{
    static std::map<std::pair<int, bool>, Scenario> scenarios;
    auto it = scenarios.find({ tokens, asides });
    if (it == scenarios.end())
        it = scenarios.emplace(std::pair { tokens, asides }, asides ? asidesScenario(tokens) : readingScenario(tokens))
                 .first;
    return it->second;
}

// The reference: every heard word scored against the whole script, the best match nearest the
// cursor taken.
class WholeScriptFollower {
public:
    explicit WholeScriptFollower(const TokenizedScript& script)
        : m_script(script)
    {
    }
    qsizetype accept(const QString& heard)
    {
        const QString word = TokenizedScript::normalize(heard);
        double bestValue = 0.0;
        qsizetype best = -1;
        for (qsizetype i = 0; i < m_script.size(); ++i) {
            const double s = Similarity::score(word, m_script[i].normalized);
            if (s < 0.72)
                continue;
            const double value = s - 0.0001 * double(std::abs(i - (m_cursor + 1)));
            if (value > bestValue) {
                bestValue = value;
                best = i;
            }
        }
        if (best >= 0)
            m_cursor = best;
        return m_cursor;
    }

private:
    TokenizedScript m_script;
    qsizetype m_cursor = -1;
};

void setPerWord(benchmark::State& state, qsizetype words)
{
    state.counters["per_word"] = benchmark::Counter(
        double(state.iterations()) * double(words), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void runEngine(benchmark::State& state, bool asides)
{
    // Every off-script turn is logged; the benchmark measures matching, not the log.
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.velmora.follow.debug=false"));
    const Scenario& s = cached(int(state.range(0)), asides);
    FollowEngine engine(s.script);
    qsizetype offScriptWords = 0;
    for (const QStringList& update : s.updates)
        offScriptWords += engine.acceptStable(update).isOffScript;
    if (engine.state().tokenIndex < s.script.size() * 9 / 10) {
        state.SkipWithError("the follower lost the reader");
        return;
    }
    for (auto _ : state) {
        engine.reset(-1);
        for (const QStringList& update : s.updates)
            benchmark::DoNotOptimize(engine.acceptStable(update));
    }
    setPerWord(state, qsizetype(s.updates.size()));
    state.counters["off_script_share"] = double(offScriptWords) / double(s.updates.size());
}

// The reference's cost per word does not depend on where in the script the reader is, so it
// follows only the first words of the same reading.
void runReference(benchmark::State& state, bool asides)
{
    const Scenario& s = cached(int(state.range(0)), asides);
    const qsizetype sample = std::min<qsizetype>(200, qsizetype(s.updates.size()));
    for (auto _ : state) {
        WholeScriptFollower reference(s.script);
        for (qsizetype k = 0; k < sample; ++k)
            benchmark::DoNotOptimize(reference.accept(s.updates[size_t(k)].first()));
    }
    setPerWord(state, sample);
}

void BM_FollowReading(benchmark::State& state)
{
    runEngine(state, false);
}
void BM_FollowReadingReference(benchmark::State& state)
{
    runReference(state, false);
}
void BM_FollowAsides(benchmark::State& state)
{
    runEngine(state, true);
}
void BM_FollowAsidesReference(benchmark::State& state)
{
    runReference(state, true);
}
BENCHMARK(BM_FollowReading)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FollowReadingReference)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FollowAsides)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FollowAsidesReference)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
