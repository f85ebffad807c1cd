#pragma once

#include "platform/foundation/NamedCases.h"
#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace velmora {

// What the speaker does on a slide: read a script that the voice follows (Script), talk around
// keywords (Keywords), or speak freely with nothing prompted (Free).
class SlidePrompt {
public:
    enum class Case { Script, Keywords, Free };

    static SlidePrompt script(QString text);
    static SlidePrompt keywords(QStringList keywords);
    static SlidePrompt free();

    // Free.
    SlidePrompt() = default;

    Case kind() const { return m_case; }
    // The script's text; empty for the other cases.
    const QString& text() const { return m_text; }
    // The keywords, in order; empty for the other cases.
    const QStringList& keywordList() const { return m_keywords; }

    // {"script": {"_0": text}}, {"keywords": {"_0": [texts]}} or {"free": {}}.
    QJsonObject toJson() const;
    // Exactly one case key (others are ignored); "_0" is required for Script and Keywords.
    static Result<SlidePrompt> fromJson(const QJsonValue& value);

    // Case and payload.
    friend bool operator==(const SlidePrompt&, const SlidePrompt&) = default;

private:
    Case m_case = Case::Free;
    QString m_text;
    QStringList m_keywords;
};

size_t qHash(const SlidePrompt& prompt, size_t seed = 0);

template<> struct CaseNames<SlidePrompt::Case> {
    static const NamedCases<SlidePrompt::Case, 3>& cases();
};

} // namespace velmora
