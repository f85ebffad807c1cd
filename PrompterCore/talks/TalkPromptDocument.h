#pragma once

#include "PrompterCore/documents/SlidePrompt.h"
#include "PrompterCore/documents/Talk.h"
#include "PrompterCore/text/ScriptToken.h"
#include "PrompterCore/text/TokenizedScript.h"

#include <QList>
#include <QStringView>

#include <optional>

namespace velmora {

// A half-open range of token indices.
struct TokenRange {
    qsizetype begin = 0;
    qsizetype end = 0;

    bool isEmpty() const { return end <= begin; }
    bool contains(qsizetype index) const { return index >= begin && index < end; }
    bool operator==(const TokenRange&) const = default;
};

// The prompts of a talk's slides as one followed text, so that one prompter follows the voice
// across slides: a script as written (trimmed), keywords as a bullet list, nothing for a free
// slide, with a blank line between slides. Knows which part of the text and which tokens belong
// to each slide, where a slide's words start and which slide the spoken word belongs to. A value.
class TalkPromptDocument {
public:
    // Between the prompt texts of two slides.
    static constexpr QStringView slideSeparator = u"\n\n";

    explicit TalkPromptDocument(const Talk& talk);

    const TokenizedScript& tokenized() const { return m_tokenized; }
    // Per slide: the UTF-16 range of its prompt in tokenized().text() (empty for a free slide).
    const QList<Utf16Range>& slideTextRanges() const { return m_slideTextRanges; }
    // Per slide: the tokens whose words lie in its prompt.
    const QList<TokenRange>& slideTokenRanges() const { return m_slideTokenRanges; }
    const QList<SlidePrompt>& prompts() const { return m_prompts; }

    // The first slide whose tokens hold `token`.
    std::optional<qsizetype> slideIndex(qsizetype token) const;
    // The first token of `slide`; nothing for an index that is no slide or a slide without words.
    std::optional<qsizetype> firstToken(qsizetype slide) const;
    // The slide to change to when the voice follows token `followTokenIndex` while slide
    // `current` is shown, or nothing to stay. The voice moves into later script slides, and on
    // from the last word of a script slide to a following keyword or free slide; never back.
    std::optional<qsizetype> slideToShow(qsizetype current, qsizetype followTokenIndex) const;

    // What a prompt contributes to the followed text.
    static QString promptText(const SlidePrompt& prompt);

private:
    TokenizedScript m_tokenized;
    QList<Utf16Range> m_slideTextRanges;
    QList<TokenRange> m_slideTokenRanges;
    QList<SlidePrompt> m_prompts;
};

} // namespace velmora
