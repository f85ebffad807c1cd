#pragma once

#include "platform/audio/AudioConversion.h"
#include "tests/PrompterCore/speech/SpeechAudioFixture.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <vector>

// A script read aloud by espeak-ng as a new user would read it, sentence by sentence, with what
// readers do besides reading straight: an aside off the script, a skipped paragraph, a repeated
// sentence, a spoken command. The audio comes with its timeline (which script words each stretch
// of audio holds), so that what a follower did with it can be measured: how far it got, whether
// it ran ahead of the voice, whether it held still during the aside, how long after a sentence's
// end it arrived there, and whether it heard the command.
namespace velmora::test::speech {

enum class Variant { straight, aside, skippedParagraph, repeatedSentence, spokenCommand };

struct CaseSpec {
    QString name;
    QString scriptFile; // in the fixtures' speech folder
    QString voice; // espeak-ng voice
    int wordsPerMinute = 150;
    Variant variant = Variant::straight;
};

// The espeak-ng voice and pace of the spoken command.
inline constexpr const char* commandVoice = "sv";
inline constexpr const char* commandText = "ta om";
inline constexpr const char* asideText
    = "Sorry, I seem to have lost my place for a moment, just give me a second to find it again.";

struct Segment {
    enum class Kind { sentence, aside, command };
    Kind kind = Kind::sentence;
    QString text;
    // Script tokens of a sentence; -1 for the others.
    qsizetype firstToken = -1;
    qsizetype lastToken = -1;
    bool repeated = false; // a sentence read a second time
    // Seconds from the start of the audio: where the segment's audio begins, where its voice
    // ends (before its trailing silence) and where the next segment begins.
    double start = 0;
    double voicedEnd = 0;
    double end = 0;
};

struct SpokenCase {
    CaseSpec spec;
    TokenizedScript script;
    QAudioBuffer audio; // 16 kHz mono 16-bit, as the microphone is asked for it
    QAudioBuffer captured; // 48 kHz mono 16-bit, as a capture device hands the external path its sound
    std::vector<Segment> segments;
    QStringList spokenWords; // everything said, normalised, in order
    int commandsSpoken = 0;

    double seconds() const { return segments.empty() ? 0 : segments.back().end; }

    // The furthest script token whose word has been spoken by time `t`. Inside a sentence the
    // words are placed in proportion to their characters over the voiced stretch: an estimate
    // good to about a word.
    qsizetype furthestSpoken(double t) const
    {
        qsizetype furthest = -1;
        for (const Segment& segment : segments) {
            if (segment.start > t)
                break;
            if (segment.kind != Segment::Kind::sentence)
                continue;
            if (t >= segment.voicedEnd) {
                furthest = std::max(furthest, segment.lastToken);
                continue;
            }
            const qsizetype begin = script[segment.firstToken].utf16Range.begin;
            const qsizetype end = script[segment.lastToken].utf16Range.end;
            const double fraction = (t - segment.start) / std::max(0.01, segment.voicedEnd - segment.start);
            for (qsizetype i = segment.firstToken; i <= segment.lastToken; ++i) {
                if (double(script[i].utf16Range.end - begin) <= fraction * double(end - begin))
                    furthest = std::max(furthest, i);
            }
        }
        return furthest;
    }
};

// The sentences of a text: [begin, end) UTF-16 ranges, with the index of their paragraph.
struct Sentence {
    qsizetype begin = 0;
    qsizetype end = 0;
    int paragraph = 0;
};

inline std::vector<Sentence> sentencesOf(const QString& text)
{
    static const QRegularExpression paragraphBreak(QStringLiteral("\\n\\s*\\n"));
    static const QRegularExpression sentenceEnd(QStringLiteral("[.!?](?=\\s|$)"));
    std::vector<Sentence> out;
    int paragraph = 0;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const QRegularExpressionMatch gap = paragraphBreak.match(text, pos);
        const qsizetype paragraphEnd = gap.hasMatch() ? gap.capturedStart() : text.size();
        qsizetype begin = pos;
        while (begin < paragraphEnd) {
            const QRegularExpressionMatch stop = sentenceEnd.match(text, begin);
            const qsizetype end
                = stop.hasMatch() && stop.capturedEnd() <= paragraphEnd ? stop.capturedEnd() : paragraphEnd;
            if (!text.mid(begin, end - begin).trimmed().isEmpty())
                out.push_back({ begin, end, paragraph });
            begin = end;
        }
        ++paragraph;
        pos = gap.hasMatch() ? gap.capturedEnd() : text.size();
    }
    return out;
}

namespace detail {

// espeak-ng's 22.05 kHz mono speech of `text`, as samples.
inline std::optional<std::vector<std::int16_t>> speak(
    const QString& voice, int wordsPerMinute, const QString& text, const QString& folder, QString* error)
{
    const QString file = folder + QStringLiteral("/segment.wav");
    if (!run(QStringLiteral("espeak-ng"),
            { QStringLiteral("-v"), voice, QStringLiteral("-s"), QString::number(wordsPerMinute), QStringLiteral("-w"),
                file, text },
            error))
        return std::nullopt;
    const std::optional<QAudioBuffer> wav = WavFile::read(file, error);
    if (!wav)
        return std::nullopt;
    const std::vector<std::int16_t> samples = AudioConversion::toMonoInt16(*wav);
    if (wav->format().sampleRate() != 22050) {
        *error = QStringLiteral("espeak-ng spoke at an unexpected rate");
        return std::nullopt;
    }
    return samples;
}

// Index one past the last sample louder than the noise floor.
inline qsizetype voicedLength(const std::vector<std::int16_t>& samples)
{
    for (qsizetype i = qsizetype(samples.size()); i > 0; --i) {
        if (std::abs(int(samples[size_t(i - 1)])) > 300)
            return i;
    }
    return 0;
}

} // namespace detail

// The script of `spec` spoken as the variant says; nothing, with `error` set, when a tool failed.
inline std::optional<SpokenCase> speakCase(const CaseSpec& spec, QString* error)
{
    QFile file(QStringLiteral(VELMORA_FIXTURES_DIR "/speech/") + spec.scriptFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no script ") + spec.scriptFile;
        return std::nullopt;
    }
    SpokenCase spoken;
    spoken.spec = spec;
    spoken.script = TokenizedScript(QString::fromUtf8(file.readAll()).trimmed());
    const QString text = spoken.script.text();
    const std::vector<Sentence> sentences = sentencesOf(text);

    // What is said, in order: the script's sentences with the variant's change.
    std::vector<Segment> plan;
    const int paragraphs = sentences.empty() ? 0 : sentences.back().paragraph + 1;
    for (size_t i = 0; i < sentences.size(); ++i) {
        const Sentence& sentence = sentences[i];
        if (spec.variant == Variant::skippedParagraph && paragraphs > 2 && sentence.paragraph == 1)
            continue;
        Segment segment;
        segment.text = text.mid(sentence.begin, sentence.end - sentence.begin).simplified();
        for (qsizetype t = 0; t < spoken.script.size(); ++t) {
            const qsizetype at = spoken.script[t].utf16Range.begin;
            if (at >= sentence.begin && at < sentence.end) {
                if (segment.firstToken < 0)
                    segment.firstToken = t;
                segment.lastToken = t;
            }
        }
        if (segment.firstToken < 0)
            continue;
        plan.push_back(segment);
        if (spec.variant == Variant::repeatedSentence && i == 4) {
            segment.repeated = true;
            plan.push_back(segment);
        }
        if (spec.variant == Variant::aside && i == 1)
            plan.push_back({ Segment::Kind::aside, QString::fromLatin1(asideText) });
        if (spec.variant == Variant::spokenCommand && (i == 2 || i == 8))
            plan.push_back({ Segment::Kind::command, QString::fromLatin1(commandText) });
    }

    QTemporaryDir folder;
    std::vector<std::int16_t> samples;
    constexpr int rate = 22050;
    for (size_t i = 0; i < plan.size(); ++i) {
        Segment& segment = plan[i];
        const bool command = segment.kind == Segment::Kind::command;
        const std::optional<std::vector<std::int16_t>> voice
            = detail::speak(command ? QString::fromLatin1(commandVoice) : spec.voice,
                command ? 150 : spec.wordsPerMinute, segment.text, folder.path(), error);
        if (!voice)
            return std::nullopt;
        segment.start = double(samples.size()) / rate;
        segment.voicedEnd = segment.start + double(detail::voicedLength(*voice)) / rate;
        samples.insert(samples.end(), voice->begin(), voice->end());
        // A reader pauses a little longer where a paragraph ends, and around an aside or command.
        const bool paragraphEnds = i + 1 < plan.size() && plan[i + 1].kind == Segment::Kind::sentence
            && segment.kind == Segment::Kind::sentence && plan[i + 1].firstToken > segment.lastToken
            && spoken.script.paragraphStartTokenIndex(plan[i + 1].firstToken) == plan[i + 1].firstToken;
        const bool aroundOther = segment.kind != Segment::Kind::sentence
            || (i + 1 < plan.size() && plan[i + 1].kind != Segment::Kind::sentence);
        const double pause = paragraphEnds ? 0.4 : aroundOther ? 0.3 : 0.0;
        samples.insert(samples.end(), size_t(pause * rate), std::int16_t(0));
        segment.end = double(samples.size()) / rate;
        spoken.spokenWords += normalizedWords(segment.text);
        if (command)
            ++spoken.commandsSpoken;
    }

    // One pass of sox to each rate, so the whole reading is resampled as one piece.
    const QString raw = folder.filePath(QStringLiteral("reading.raw"));
    QFile rawFile(raw);
    if (!rawFile.open(QIODevice::WriteOnly)
        || rawFile.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * 2))
            != qint64(samples.size() * 2)) {
        *error = QStringLiteral("the speech could not be written");
        return std::nullopt;
    }
    rawFile.close();
    for (const auto& [target, wanted] : { std::pair(&spoken.audio, 16000), std::pair(&spoken.captured, 48000) }) {
        const QString converted = folder.filePath(QStringLiteral("reading-%1.wav").arg(wanted));
        if (!sox({ QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"), QString::number(rate),
                     QStringLiteral("-e"), QStringLiteral("signed"), QStringLiteral("-b"), QStringLiteral("16"),
                     QStringLiteral("-c"), QStringLiteral("1"), raw, QStringLiteral("-r"), QString::number(wanted),
                     converted },
                error))
            return std::nullopt;
        const std::optional<QAudioBuffer> audio = WavFile::read(converted, error);
        if (!audio)
            return std::nullopt;
        *target = *audio;
    }
    spoken.segments = std::move(plan);
    return spoken;
}

// What a follower did with a spoken case: its committed cursor over time (seconds from the start
// of the audio), the words it heard and the commands.
struct Observed {
    struct Commit {
        double time = 0;
        qsizetype token = -1;
    };
    std::vector<Commit> commits;
    QStringList heard;
    // The words heard, as they came: when, and which.
    std::vector<std::pair<double, QStringList>> heardAt;
    int retakes = 0;
    int records = 0;
    QStringList failures;
};

struct Figures {
    double reach = 0; // furthest committed token + 1 over the script's tokens
    int wrongJumps = 0; // moves more than 3 tokens past what had been spoken
    qsizetype largestOvershoot = 0; // tokens past what had been spoken, at worst
    qsizetype asideMoved = 0; // tokens the cursor moved while the aside was spoken
    double lagMedian = 0; // seconds from a sentence's voiced end until the cursor is near it
    double lagP90 = 0;
    int sentencesNeverReached = 0;
    double longestStall = 0; // seconds of on-script speech without the cursor moving ahead
    double resumeAfterAside = 0; // seconds into the sentence after an aside until the cursor is in it, at worst
    double wordError = 0;
    int commandsHeard = 0;
    int commandsSpoken = 0;
};

// Tokens a move may land past the last word spoken (an estimate) before it counts as wrong.
inline constexpr qsizetype jumpTolerance = 3;
// Allowance for the estimate of where the voice is inside a sentence.
inline constexpr double placementAllowance = 0.25;

inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double rank = p * double(values.size() - 1);
    const auto below = size_t(std::floor(rank));
    const size_t above = std::min(values.size() - 1, below + 1);
    return values[below] + (values[above] - values[below]) * (rank - double(below));
}

inline Figures measure(const SpokenCase& spoken, const Observed& observed)
{
    Figures figures;
    const auto& commits = observed.commits;
    qsizetype furthest = -1;
    for (const auto& commit : commits)
        furthest = std::max(furthest, commit.token);
    figures.reach = double(furthest + 1) / double(std::max<qsizetype>(1, spoken.script.size()));

    // Moves past the voice: a run of commits beyond the limit counts once.
    bool beyond = false;
    for (const auto& commit : commits) {
        const qsizetype limit = spoken.furthestSpoken(commit.time + placementAllowance) + jumpTolerance;
        if (commit.token > limit) {
            figures.largestOvershoot = std::max(figures.largestOvershoot, commit.token - limit + jumpTolerance);
            if (!beyond)
                ++figures.wrongJumps;
            beyond = true;
        } else {
            beyond = false;
        }
    }

    const auto& segments = spoken.segments;
    // Movement while an aside is spoken, until the next sentence's first word could be heard:
    // catching up with the sentence before it is fine, any other move is not.
    for (size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].kind != Segment::Kind::aside)
            continue;
        qsizetype before = -1;
        for (size_t j = i; j-- > 0;) {
            if (segments[j].kind == Segment::Kind::sentence) {
                before = segments[j].lastToken;
                break;
            }
        }
        const double until = (i + 1 < segments.size() ? segments[i + 1].start : segments[i].end) + placementAllowance;
        qsizetype cursor = -1;
        for (const auto& commit : commits) {
            if (commit.time < segments[i].start) {
                cursor = commit.token;
                continue;
            }
            if (commit.time > until)
                break;
            if (commit.token > before || commit.token < cursor)
                figures.asideMoved += std::abs(commit.token - cursor);
            cursor = commit.token;
        }
    }

    // How soon the cursor picks up the sentence the reader comes back with after an aside.
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        const Segment& back = segments[i + 1];
        if (segments[i].kind != Segment::Kind::aside || back.kind != Segment::Kind::sentence)
            continue;
        double resumed = spoken.seconds();
        for (const auto& commit : commits) {
            if (commit.time >= back.start && commit.token >= back.firstToken) {
                resumed = commit.time;
                break;
            }
        }
        figures.resumeAfterAside = std::max(figures.resumeAfterAside, resumed - back.start);
    }

    // Lag of each sentence read for the first time.
    std::vector<double> lags;
    for (const Segment& segment : segments) {
        if (segment.kind != Segment::Kind::sentence || segment.repeated)
            continue;
        std::optional<double> arrived;
        for (const auto& commit : commits) {
            if (commit.time >= segment.start && commit.token >= segment.lastToken - 2) {
                arrived = commit.time;
                break;
            }
        }
        if (!arrived) {
            ++figures.sentencesNeverReached;
            continue;
        }
        lags.push_back(std::max(0.0, *arrived - segment.voicedEnd));
    }
    figures.lagMedian = percentile(lags, 0.5);
    figures.lagP90 = percentile(lags, 0.9);

    // Stalls: on-script speech (sentences read the first time) between two forward moves.
    const auto speechBetween = [&segments](double from, double to) {
        double total = 0;
        for (const Segment& segment : segments) {
            if (segment.kind != Segment::Kind::sentence || segment.repeated)
                continue;
            total += std::max(0.0, std::min(to, segment.voicedEnd) - std::max(from, segment.start));
        }
        return total;
    };
    double lastMove = segments.empty() ? 0 : segments.front().start;
    qsizetype cursor = -1;
    for (const auto& commit : commits) {
        if (commit.token > cursor) {
            figures.longestStall = std::max(figures.longestStall, speechBetween(lastMove, commit.time));
            lastMove = commit.time;
            cursor = commit.token;
        }
    }
    if (cursor + 1 < spoken.script.size())
        figures.longestStall = std::max(figures.longestStall, speechBetween(lastMove, spoken.seconds()));

    figures.wordError = wordErrorRate(spoken.spokenWords, observed.heard);
    figures.commandsHeard = observed.retakes + observed.records;
    figures.commandsSpoken = spoken.commandsSpoken;
    return figures;
}

} // namespace velmora::test::speech
