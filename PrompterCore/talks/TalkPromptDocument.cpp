/*
 * Joins the prompts of a talk's slides into one text, tokenizes it once and maps token positions
 * back to slides. The constructor builds three lists with one entry per slide, in slide order:
 * text ranges, prompts and token ranges. The lookups rely on these sharing the slide's index.
 */
#include "PrompterCore/talks/TalkPromptDocument.h"

#include <algorithm>

namespace velmora {

QString TalkPromptDocument::promptText(const SlidePrompt& prompt)
{
    switch (prompt.kind()) {
    case SlidePrompt::Case::Script:
        return prompt.text().trimmed();
    case SlidePrompt::Case::Keywords: {
        QStringList lines;
        for (const QString& keyword : prompt.keywordList())
            lines.append(QStringLiteral("\u2022 ") + keyword);
        return lines.join(u'\n');
    }
    // A free slide adds no text but still gets its entries, with empty ranges, which keeps later
    // slides at their own index.
    case SlidePrompt::Case::Free:
        break;
    }
    return QString();
}

TalkPromptDocument::TalkPromptDocument(const Talk& talk)
{
    QString text;
    for (qsizetype i = 0; i < talk.slides.size(); ++i) {
        if (i > 0)
            text += slideSeparator;
        const qsizetype start = text.size();
        text += promptText(talk.slides[i].prompt);
        m_slideTextRanges.append(Utf16Range { start, text.size() });
        m_prompts.append(talk.slides[i].prompt);
    }
    m_tokenized = TokenizedScript(text);

    // The index of the first token that starts at or after `offset`.
    const std::vector<ScriptToken>& tokens = m_tokenized.tokens();
    // The binary search needs the tokens ordered by where they start in the text.
    const auto firstAtOrAfter = [&tokens](qsizetype offset) {
        return qsizetype(std::partition_point(tokens.cbegin(), tokens.cend(), [offset](const ScriptToken& t) {
            return t.utf16Range.begin < offset;
        }) - tokens.cbegin());
    };
    // With tokens starting at 0, 4 and 10, the text range 0 to 8 gives a = 0 and b = 2: tokens 0
    // and 1, the end being exclusive. An empty text gives a = b.
    for (const Utf16Range& range : std::as_const(m_slideTextRanges)) {
        const qsizetype a = firstAtOrAfter(range.begin);
        const qsizetype b = firstAtOrAfter(range.end);
        m_slideTokenRanges.append(TokenRange { a, std::max(a, b) });
    }
}

std::optional<qsizetype> TalkPromptDocument::slideIndex(qsizetype token) const
{
    for (qsizetype i = 0; i < m_slideTokenRanges.size(); ++i) {
        if (m_slideTokenRanges[i].contains(token))
            return i;
    }
    return std::nullopt;
}

std::optional<qsizetype> TalkPromptDocument::firstToken(qsizetype slide) const
{
    if (slide < 0 || slide >= m_slideTokenRanges.size() || m_slideTokenRanges[slide].isEmpty())
        return std::nullopt;
    return m_slideTokenRanges[slide].begin;
}

// Answers a slide only when the display should move, and then always a later one. Say slide 0 is a
// script with tokens 0 to 9, slide 1 keywords with 10 to 12, slide 2 a script from 13. At token 9
// slide 0 gives way to slide 1; from there, token 13 brings slide 2.
std::optional<qsizetype> TalkPromptDocument::slideToShow(qsizetype current, qsizetype followTokenIndex) const
{
    if (followTokenIndex < 0)
        return std::nullopt;
    const auto isScript = [this](qsizetype slide) { return m_prompts[slide].kind() == SlidePrompt::Case::Script; };
    if (const auto spoken = slideIndex(followTokenIndex); spoken && *spoken > current && isScript(*spoken))
        return spoken;
    if (current < 0 || current >= m_prompts.size() || !isScript(current))
        return std::nullopt;
    const TokenRange& shown = m_slideTokenRanges[current];
    if (shown.isEmpty())
        return std::nullopt;
    // Only a slide that is not a script is shown as soon as the last token is reached. A following
    // script waits until one of its own tokens is spoken, which the first test catches.
    if (followTokenIndex + 1 == shown.end && current + 1 < m_prompts.size() && !isScript(current + 1))
        return current + 1;
    return std::nullopt;
}

} // namespace velmora
