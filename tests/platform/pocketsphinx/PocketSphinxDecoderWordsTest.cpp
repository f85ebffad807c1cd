// ctest-labels: speech
#include "platform/pocketsphinx/PocketSphinxDecoder.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using Segments = std::vector<PocketSphinxDecoder::Segment>;

// "text@first-last" stretches, separated by spaces.
Segments segmentsOf(const char* spec)
{
    Segments out;
    for (const QString& item : QString::fromLatin1(spec).split(u' ', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(u'@');
        const QStringList frames = parts[1].split(u'-');
        out.push_back({ parts[0], frames[0].toInt(), frames[1].toInt() });
    }
    return out;
}

// Each frame's level: the words' frames at 60 dB, the rest at 5 dB (a quiet room), but for
// "first-last:level" stretches of `loud`.
std::vector<float> levelsOf(const Segments& segments, const char* loud)
{
    std::vector<float> levels(size_t(segments.back().lastFrame + 1), 5.0f);
    for (const PocketSphinxDecoder::Segment& segment : segments) {
        if (!segment.text.startsWith(u'<') && !segment.text.startsWith(u'['))
            std::fill(levels.begin() + segment.firstFrame, levels.begin() + segment.lastFrame + 1, 60.0f);
    }
    for (const QString& item : QString::fromLatin1(loud).split(u' ', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(u':');
        const QStringList frames = parts[0].split(u'-');
        std::fill(levels.begin() + frames[0].toInt(), levels.begin() + frames[1].toInt() + 1, parts[1].toFloat());
    }
    return levels;
}

// The words as text, a "|" after each with a pause after it.
QString textOf(const std::vector<PocketSphinxDecoder::Word>& words)
{
    QStringList out;
    for (const PocketSphinxDecoder::Word& word : words)
        out.append(word.text + (word.pauseAfter ? QStringLiteral("|") : QString()));
    return out.join(u' ');
}

} // namespace

// Speech the decoder cannot place (an aside, most often) it hears as silence with a word here
// and there. Such a word, between two long stretches of "silence" as loud as the words, is left
// out; a word by a real pause, or by a short or quieter stretch, stays.
TEST(PocketSphinxDecoderWordsTest, AWordAdriftInSpeechTakenForSilenceIsLeftOut)
{
    constexpr const char* drift = "<s>@0-2 so@3-20 <sil>@21-50 the(2)@51-60 <sil>@61-90 place@91-99 </s>@100-104";
    struct Case {
        const char* name;
        const char* segments;
        const char* loud;
        int gap;
        const char* words;
    };
    const Case cases[] = {
        { "adrift", drift, "21-50:58 61-90:55", 20, "so| place" },
        { "real pauses", drift, "", 20, "so| the| place" },
        { "one side loud", drift, "21-50:58", 20, "so| the| place" },
        { "shorter than the gap", drift, "21-50:58 61-90:55", 31, "so| the| place" },
        { "quieter than the level", drift, "21-50:58 61-90:49", 20, "so| the| place" },
        { "nothing left out", drift, "21-50:58 61-90:55", 0, "so| the| place" },
        // Only silence and fillers count as a pause; the end of the utterance does not.
        { "fillers", "so@0-9 [NOISE]@10-12 read@13-20 </s>@21-22", "", 20, "so| read" },
    };
    for (const Case& c : cases) {
        const Segments segments = segmentsOf(c.segments);
        EXPECT_EQ(textOf(PocketSphinxDecoder::wordsOf(segments, levelsOf(segments, c.loud), c.gap, 10)),
            QString::fromLatin1(c.words))
            << c.name;
    }
}
