#pragma once

#include "PrompterCore/text/ScriptToken.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace velmora {

// A text and its normalised word tokens. Immutable: copies share the token list, so handing a
// script to a preview or another thread costs no copy of its words.
class TokenizedScript {
public:
    TokenizedScript();
    explicit TokenizedScript(const QString& text);

    const QString& text() const { return m_text; }
    const std::vector<ScriptToken>& tokens() const { return *m_tokens; }
    qsizetype size() const { return qsizetype(m_tokens->size()); }
    bool isEmpty() const { return m_tokens->empty(); }
    const ScriptToken& operator[](qsizetype index) const { return (*m_tokens)[size_t(index)]; }

    // The comparable form of one word: lower-cased (locale-independent), only letters, marks and
    // numbers kept, composed to NFC. May be empty.
    static QString normalize(QStringView word);

    // Index of the first token of the paragraph that holds token `index` (clamped to the tokens).
    // Paragraphs are separated by a blank line: a line break, optional spaces and tabs, and a
    // line break, where a line break is LF, CR LF or a lone CR.
    qsizetype paragraphStartTokenIndex(qsizetype index) const;

    // Distinct normalised words of at least three characters, longest first; words of equal
    // length keep the order of their first occurrence.
    QStringList vocabulary(qsizetype limit) const;

    // Words and short phrases to give a speech recogniser as context: the most distinctive
    // words first, then the best two- and three-word phrases, then further words.
    QStringList recognitionContext(qsizetype limit) const;

    // Number of word tokens `text` would have, without keeping them.
    static qsizetype wordCount(const QString& text);

private:
    QString m_text;
    std::shared_ptr<const std::vector<ScriptToken>> m_tokens;
};

} // namespace velmora
