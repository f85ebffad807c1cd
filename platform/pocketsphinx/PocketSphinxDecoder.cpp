#include "platform/pocketsphinx/PocketSphinxDecoder.h"

#include "platform/logging/Logging.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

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
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(), "-lm",
        lm.constData(), "-remove_silence", "yes", "-vad_postspeech", "25", nullptr);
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
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config);
    if (!decoder) {
        *error = QStringLiteral("the speech model could not be loaded from %1").arg(files.acousticModel);
        return nullptr;
    }
    return std::unique_ptr<PocketSphinxDecoder>(new PocketSphinxDecoder(decoder));
}

PocketSphinxDecoder::PocketSphinxDecoder(ps_decoder_s* decoder)
    : m_decoder(decoder)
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
    return m_inUtterance;
}

bool PocketSphinxDecoder::process(const std::int16_t* samples, std::size_t count)
{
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
    std::vector<Word> out;
    for (ps_seg_t* seg = ps_seg_iter(m_decoder); seg; seg = ps_seg_next(seg)) {
        if (!m_frameOffset) {
            // The search's first frame, where its first segment begins, lies as many frames into
            // the utterance's audio as the voice-activity detection held back before it; taken
            // once, at the first hypothesis, so that every later one counts alike.
            int start = 0;
            ps_seg_frames(seg, &start, nullptr);
            m_frameOffset = int(m_samples / frameSamples) - ps_get_n_frames(m_decoder) - start;
        }
        QString text = QString::fromUtf8(ps_seg_word(seg));
        // Silence, noise and the sentence marks are not words, though silence or noise after a
        // word is a pause after it; "word(2)" is another way of saying "word".
        if (text.isEmpty() || text.startsWith(u'<') || text.startsWith(u'[') || text.startsWith(u'+')) {
            if (!out.empty() && text != QLatin1String("</s>"))
                out.back().pauseAfter = true;
            continue;
        }
        if (text.endsWith(u')')) {
            const qsizetype open = text.lastIndexOf(u'(');
            if (open > 0)
                text.truncate(open);
        }
        Word word { std::move(text), 0, 0, false };
        ps_seg_frames(seg, &word.firstFrame, &word.lastFrame);
        word.firstFrame += *m_frameOffset;
        word.lastFrame += *m_frameOffset;
        out.push_back(std::move(word));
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

bool PocketSphinxDecoder::endUtterance()
{
    if (!m_inUtterance)
        return true;
    m_inUtterance = false;
    return ps_end_utt(m_decoder) >= 0;
}

} // namespace velmora
