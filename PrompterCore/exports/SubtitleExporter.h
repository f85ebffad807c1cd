#pragma once

#include "PrompterCore/exports/AlignmentSample.h"
#include "PrompterCore/text/TokenizedScript.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace velmora {

// Subtitles of a take in the script's own words, timed by when the voice follower reached each
// word. Pure functions: no state, no files, no errors. Text positions are UTF-16 offsets into
// the script text; line lengths count user-perceived characters.
class SubtitleExporter {
public:
    struct Cue {
        double start = 0;
        double end = 0;
        // One line, or two joined by a line feed.
        QString text;

        friend bool operator==(const Cue&, const Cue&) = default;
    };

    // A run of consecutive tokens, both ends included.
    struct TokenRun {
        qsizetype first = 0;
        qsizetype last = 0;

        friend bool operator==(const TokenRun&, const TokenRun&) = default;
    };

    // A time per token, or none for a token the follower never reached.
    using TokenTimes = std::vector<std::optional<double>>;

    // The cues of a take: the tokens chunked into runs of about two lines, each run that the
    // follower reached timed from its first and last words, then overlaps and empty cues mended.
    static std::vector<Cue> cues(
        const TokenizedScript& script, const std::vector<AlignmentSample>& samples, int maxLineLength);
    // SRT text: numbered cues with "," before the milliseconds; the text is written as it is.
    static QString srt(const std::vector<Cue>& cues);
    static QString srt(const TokenizedScript& script, const std::vector<AlignmentSample>& samples, int maxLineLength);
    // WebVTT text of the same cues, unnumbered, with "." before the milliseconds; the header
    // alone when there are none. Cue text is escaped for WebVTT.
    static QString vtt(const TokenizedScript& script, const std::vector<AlignmentSample>& samples, int maxLineLength);
    // WebVTT from SRT text: cue numbers and blocks without a timing line or text dropped, timing
    // commas made points, text escaped for WebVTT. Empty when no cue is left.
    static QString vttFromSrt(const QString& srt);
    // "HH:MM:SS" + separator + "mmm" (see MediaTime::timecode).
    static QString timecode(double seconds, QStringView separator);

    // The steps of cues(), in order.

    // The samples sorted by time (stable) become anchors while their token index rises; tokens
    // before the first anchor take its time, tokens between anchors are spread evenly, tokens
    // after the last stay untimed. A sample whose time is not a number is ignored; other times
    // are held within ±MediaTime::maximumSeconds.
    static TokenTimes tokenTimes(qsizetype tokenCount, const std::vector<AlignmentSample>& samples);
    // Whether text[after, before) holds ".", "!", "?", "…" or two line feeds; `before` is clamped
    // to the text (-1: the end of the text).
    static bool hasSentenceBreak(QStringView text, qsizetype after, qsizetype before = -1);
    // Runs that close at `maxChars` UTF-16 units, or at a sentence break once a third of that long.
    static std::vector<TokenRun> chunkTokens(const TokenizedScript& script, qsizetype maxChars);
    // The run's words with the punctuation between them and the closing punctuation right after,
    // white space collapsed to single spaces, wrapped.
    static QString cueText(const TokenizedScript& script, TokenRun run, int maxLineLength);
    // At most two lines: line one filled up to `maxLineLength` characters, the rest on line two.
    static QString wrap(const QString& text, int maxLineLength);
    // cues() from token times already computed.
    static std::vector<Cue> cuesFromTimes(const TokenizedScript& script, const TokenTimes& times, int maxLineLength);
};

} // namespace velmora
