#include "platform/pocketsphinx/PocketSphinxDecoder.h"

#include "platform/logging/Logging.h"

#include <QFile>

#include <pocketsphinx.h>
#include <pocketsphinx/ps_mllr.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace velmora {

namespace {

// PocketSphinx reports through one process-wide function; its warnings and errors go to our
// log, its progress chatter nowhere.
void logMessage(void*, err_lvl_t level, const char* format, ...)
{
    if (level < ERR_WARN)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    qCDebug(lcSpeech).noquote() << "pocketsphinx:" << QString::fromUtf8(text).trimmed();
}

void routeLogging()
{
    static std::once_flag once;
    std::call_once(once, [] {
        err_set_callback(logMessage, nullptr);
        // Its settings table is printed straight to the log file: send that nowhere.
        err_set_logfp(nullptr);
    });
}

// "word(2)" is another way of saying "word".
QString withoutVariant(QString text)
{
    if (text.endsWith(u')')) {
        const qsizetype open = text.lastIndexOf(u'(');
        if (open > 0)
            text.truncate(open);
    }
    return text;
}

} // namespace

std::unique_ptr<PocketSphinxDecoder> PocketSphinxDecoder::create(
    const Files& files, const Search& search, QString* error)
{
    routeLogging();
    const QByteArray hmm = files.acousticModel.toLocal8Bit();
    const QByteArray dict = files.dictionary.toLocal8Bit();
    const QByteArray lm = files.languageModel.toLocal8Bit();
    // Voice-activity detection ends an utterance after 0.25 s of silence (the default is 0.5 s):
    // a reader's pauses between phrases are often shorter than half a second, and only the end
    // of an utterance commits words, so the longer setting left the prompter waiting for whole
    // sentences (4 commits for 206 spoken words against 16 with this one).
    //
    // The table of word ends an utterance's search fills starts with room for `wordEndCapacity`
    // entries (PocketSphinx's own 5,000 last 4 to 15 s of a reader's speech) and doubles
    // when full. PocketSphinx 0.8 aborts the process when a hypothesis is asked for just after a
    // frame that found the table exactly full and ended no word in it (an assertion in
    // ngram_search_find_exit), and a partial hypothesis is asked for after every slice: a reading
    // that filled the table at the wrong frame took the application down. Room for the longest
    // utterance the recogniser lets run keeps the table from ever growing.
    const QByteArray capacity = QByteArray::number(wordEndCapacity);
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(), "-lm",
        lm.constData(), "-remove_silence", "yes", "-vad_postspeech", "25", "-latsize", capacity.constData(), nullptr);
    if (!config) {
        *error = QStringLiteral("the recogniser's settings were refused");
        return nullptr;
    }
    if (search.languageWeight)
        cmd_ln_set_float_r(config, "-lw", *search.languageWeight);
    if (search.insertionPenalty)
        cmd_ln_set_float_r(config, "-wip", *search.insertionPenalty);
    if (search.finalLanguageWeight) {
        cmd_ln_set_float_r(config, "-fwdflatlw", *search.finalLanguageWeight);
        cmd_ln_set_float_r(config, "-bestpathlw", *search.finalLanguageWeight);
    }
    if (search.topGaussians)
        cmd_ln_set_int_r(config, "-topn", *search.topGaussians);
    if (search.beamWidth) {
        cmd_ln_set_float_r(config, "-beam", *search.beamWidth);
        cmd_ln_set_float_r(config, "-pbeam", *search.beamWidth);
        cmd_ln_set_float_r(config, "-lpbeam", *search.beamWidth * 1e8);
    }
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config);
    if (!decoder) {
        *error = QStringLiteral("the speech model could not be loaded from %1").arg(files.acousticModel);
        return nullptr;
    }
    return std::unique_ptr<PocketSphinxDecoder>(new PocketSphinxDecoder(decoder, search));
}

PocketSphinxDecoder::PocketSphinxDecoder(ps_decoder_s* decoder, const Search& search)
    : m_decoder(decoder)
    , m_unplacedGap(search.unplacedGap)
    , m_unplacedLevel(search.unplacedLevel)
    , m_leastPosterior(search.leastPosterior)
    , m_alwaysKept(search.alwaysKept)
{
}

PocketSphinxDecoder::~PocketSphinxDecoder()
{
    if (m_inUtterance)
        ps_end_utt(m_decoder);
    ps_free(m_decoder);
}

bool PocketSphinxDecoder::startUtterance()
{
    if (m_inUtterance)
        return true;
    m_inUtterance = ps_start_utt(m_decoder) >= 0;
    m_samples = 0;
    m_frameOffset.reset();
    m_levels.clear();
    m_pendingPower = 0;
    return m_inUtterance;
}

bool PocketSphinxDecoder::process(const std::int16_t* samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        m_pendingPower += double(samples[i]) * samples[i];
        if ((m_samples + i + 1) % frameSamples == 0) {
            m_levels.push_back(float(10 * std::log10(m_pendingPower / frameSamples + 1)));
            m_pendingPower = 0;
        }
    }
    m_samples += count;
    return ps_process_raw(m_decoder, samples, count, FALSE, FALSE) >= 0;
}

bool PocketSphinxDecoder::inSpeech() const
{
    return ps_get_in_speech(m_decoder) != 0;
}

QString PocketSphinxDecoder::hypothesis() const
{
    int32 score = 0;
    const char* hyp = ps_get_hyp(m_decoder, &score);
    return hyp ? QString::fromUtf8(hyp) : QString();
}

std::vector<PocketSphinxDecoder::Word> PocketSphinxDecoder::words() const
{
    std::vector<Segment> segments;
    // Once the utterance has ended its words come from the best path through its lattice, and
    // each has a posterior probability there.
    const bool final = !m_inUtterance && m_leastPosterior > 0;
    if (final)
        ps_get_prob(m_decoder);
    for (ps_seg_t* seg = ps_seg_iter(m_decoder); seg; seg = ps_seg_next(seg)) {
        if (!m_frameOffset) {
            // The search's first frame, where its first segment begins, lies as many frames into
            // the utterance's audio as the voice-activity detection held back before it; taken
            // once, at the first hypothesis, so that every later one counts alike.
            int start = 0;
            ps_seg_frames(seg, &start, nullptr);
            m_frameOffset = int(m_samples / frameSamples) - ps_get_n_frames(m_decoder) - start;
        }
        Segment segment { QString::fromUtf8(ps_seg_word(seg)) };
        ps_seg_frames(seg, &segment.firstFrame, &segment.lastFrame);
        if (final) {
            int32 acoustic = 0;
            int32 language = 0;
            int32 backoff = 0;
            const double posterior
                = logmath_exp(ps_get_logmath(m_decoder), ps_seg_prob(seg, &acoustic, &language, &backoff));
            // Taken for a pause, as the decoder could not place the speech there.
            if (posterior < m_leastPosterior && !segment.text.startsWith(u'<') && !segment.text.startsWith(u'[')
                && !m_alwaysKept.contains(withoutVariant(segment.text)))
                segment.text = QStringLiteral("<sil>");
        }
        segment.firstFrame += *m_frameOffset;
        segment.lastFrame += *m_frameOffset;
        segments.push_back(std::move(segment));
    }
    return wordsOf(segments, m_levels, m_unplacedGap, m_unplacedLevel);
}

std::vector<PocketSphinxDecoder::Word> PocketSphinxDecoder::wordsOf(
    const std::vector<Segment>& segments, const std::vector<float>& levels, int unplacedGap, double unplacedLevel)
{
    // Silence, noise and the sentence marks are not words.
    const auto isWord = [](const Segment& segment) {
        const QString& text = segment.text;
        return !(text.isEmpty() || text.startsWith(u'<') || text.startsWith(u'[') || text.startsWith(u'+'));
    };
    const auto level = [&levels](const Segment& segment, double* sum, int* frames) {
        for (int frame = std::max(segment.firstFrame, 0); frame <= segment.lastFrame && frame < int(levels.size());
             ++frame) {
            *sum += levels[size_t(frame)];
            ++*frames;
        }
    };
    // The level of the words, and which of the other stretches are speech the decoder could not
    // place: long, and about as loud.
    std::vector<bool> unplaced(segments.size(), false);
    if (unplacedGap > 0) {
        double sum = 0;
        int frames = 0;
        for (const Segment& segment : segments) {
            if (isWord(segment))
                level(segment, &sum, &frames);
        }
        const double speech = frames > 0 ? sum / frames : 0;
        for (size_t i = 0; frames > 0 && i < segments.size(); ++i) {
            const Segment& segment = segments[i];
            double gapSum = 0;
            int gapFrames = 0;
            if (!isWord(segment) && segment.lastFrame - segment.firstFrame + 1 >= unplacedGap) {
                level(segment, &gapSum, &gapFrames);
                unplaced[i] = gapFrames > 0 && gapSum / gapFrames >= speech - unplacedLevel;
            }
        }
    }
    std::vector<Word> out;
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments[i];
        // Silence or noise after a word is a pause after it.
        if (!isWord(segment)) {
            if (!out.empty() && segment.text != QLatin1String("</s>"))
                out.back().pauseAfter = true;
            continue;
        }
        if (i > 0 && i + 1 < segments.size() && unplaced[i - 1] && unplaced[i + 1])
            continue;
        out.push_back({ withoutVariant(segment.text), segment.firstFrame, segment.lastFrame, false });
    }
    return out;
}

bool PocketSphinxDecoder::useLanguageModel(const QString& path)
{
    if (m_inUtterance)
        return false;
    const QByteArray next = m_search == "script-a" ? "script-b" : "script-a";
    if (ps_set_lm_file(m_decoder, next.constData(), path.toLocal8Bit().constData()) < 0
        || ps_set_search(m_decoder, next.constData()) < 0) {
        ps_unset_search(m_decoder, next.constData());
        return false;
    }
    // The decoder names the search it starts with "_default".
    ps_unset_search(m_decoder, m_search.isEmpty() ? "_default" : m_search.constData());
    m_search = next;
    return true;
}

bool PocketSphinxDecoder::adaptTo(const QString& path)
{
    if (m_inUtterance)
        return false;
    ps_mllr_t* transform = ps_mllr_read(QFile::encodeName(path).constData());
    if (!transform)
        return false;
    // The decoder takes the transform over and applies it to the model's means as read from
    // its files, so a later transform replaces this one rather than adding to it.
    return ps_update_mllr(m_decoder, transform) != nullptr;
}

bool PocketSphinxDecoder::endUtterance()
{
    if (!m_inUtterance)
        return true;
    m_inUtterance = false;
    return ps_end_utt(m_decoder) >= 0;
}

} // namespace velmora
