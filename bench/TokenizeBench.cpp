#include "PrompterCore/text/TokenizedScript.h"

#include <benchmark/benchmark.h>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

using namespace velmora;

namespace {

// 100,000 words of Swedish and English prose with punctuation and paragraphs: two words in
// three from a short common list, every third from a pool of 20,000 rarer words, so repeats
// and new words come in about the proportions of a real script.
const QString& hundredThousandWords()
{
    static const QString text = [] {
        const QStringList common
            = QStringLiteral("Hej och välkommen! Det här är Velmora — en teleprompter som följer dig, inte tvärtom. "
                             "Start voice following and read this text out loud at your own pace; don't stop.")
                  .split(QLatin1Char(' '));
        const QStringList syllables
            = QStringLiteral("ka,lo,mi,sä,tor,ben,ul,ri,gö,nas,pe,vi,ström,da,el,fy,rå,ne,sk,an")
                  .split(QLatin1Char(','));
        QString out;
        quint32 seed = 12345;
        for (int i = 0; i < 100000; ++i) {
            if (i % 3 == 2) {
                seed = seed * 1664525u + 1013904223u;
                quint32 rare = (seed >> 8) % 20000;
                QString word;
                for (int k = 0; k < 3; ++k, rare /= 20)
                    word += syllables[int(rare % 20)];
                out += word;
            } else {
                out += common[i % common.size()];
            }
            out += (i % 60 == 59) ? QStringLiteral("\n\n") : QStringLiteral(" ");
        }
        return out;
    }();
    return text;
}

// The reference: the bare ICU word-break loop over the same text, counting word segments.
void BM_BareIcuWordLoop(benchmark::State& state)
{
    const QString& text = hundredThousandWords();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    for (auto _ : state) {
        status = U_ZERO_ERROR;
        UText* ut = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
        it->setText(ut, status);
        int words = 0;
        for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next())
            words += it->getRuleStatus() != UBRK_WORD_NONE;
        utext_close(ut);
        benchmark::DoNotOptimize(words);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_BareIcuWordLoop)->Unit(benchmark::kMillisecond);

void BM_TokenizeScript(benchmark::State& state)
{
    const QString& text = hundredThousandWords();
    for (auto _ : state) {
        TokenizedScript script(text);
        benchmark::DoNotOptimize(script.size());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_TokenizeScript)->Unit(benchmark::kMillisecond);

} // namespace
