/*
 * Builds the three kinds of prompt and converts them to and from tagged JSON objects. A prompt
 * holds a text and a keyword list side by side, and each factory starts from a default prompt and
 * fills just the part its case uses. Decoding ends in those same factories, so a decoded prompt
 * equals one built directly from the same payload.
 */
#include "PrompterCore/documents/SlidePrompt.h"

#include "PrompterCore/documents/DocumentJson.h"
#include "platform/json/JsonObjectReader.h"

#include <QHashFunctions>

namespace velmora {

namespace {

// Shared by writing and reading; with another key, script and keyword prompts stored earlier would
// fail to decode.
const QString payloadKey = QStringLiteral("_0");

} // namespace

const NamedCases<SlidePrompt::Case, 3>& CaseNames<SlidePrompt::Case>::cases()
{
    static const NamedCases<SlidePrompt::Case, 3> table("SlidePrompt",
        { {
            { SlidePrompt::Case::Script, "script", nullptr },
            { SlidePrompt::Case::Keywords, "keywords", nullptr },
            { SlidePrompt::Case::Free, "free", nullptr },
        } });
    return table;
}

SlidePrompt SlidePrompt::script(QString text)
{
    // The keyword list stays empty, which matters because operator== and qHash() look at both
    // payloads whatever the case.
    SlidePrompt prompt;
    prompt.m_case = Case::Script;
    prompt.m_text = std::move(text);
    return prompt;
}

SlidePrompt SlidePrompt::keywords(QStringList keywords)
{
    SlidePrompt prompt;
    prompt.m_case = Case::Keywords;
    prompt.m_keywords = std::move(keywords);
    return prompt;
}

SlidePrompt SlidePrompt::free()
{
    return SlidePrompt();
}

QJsonObject SlidePrompt::toJson() const
{
    switch (m_case) {
    case Case::Script:
        return DocumentJson::tagged(m_case, QJsonObject { { payloadKey, m_text } });
    case Case::Keywords:
        return DocumentJson::tagged(m_case, QJsonObject { { payloadKey, DocumentJson::toArray(m_keywords) } });
    case Case::Free:
        break;
    }
    return DocumentJson::tagged(m_case);
}

Result<SlidePrompt> SlidePrompt::fromJson(const QJsonValue& value)
{
    const auto tagged = DocumentJson::untag<Case>(value);
    if (!tagged)
        return tagged.forward<SlidePrompt>();
    const auto& [kind, payload] = tagged.value();
    switch (kind) {
    case Case::Script: {
        JsonObjectReader fields(payload);
        const auto text = fields.string(payloadKey);
        if (!fields.ok())
            return Result<SlidePrompt>::failure(CommonFailure::Invalid, fields.error());
        return script(*text);
    }
    case Case::Keywords: {
        QString error;
        const auto list = DocumentJson::stringList(payload, payloadKey, &error);
        if (!list)
            return Result<SlidePrompt>::failure(CommonFailure::Invalid, error);
        return keywords(*list);
    }
    // The payload has to be an object, as untag() demands, but what it contains is not looked at.
    case Case::Free:
        break;
    }
    return free();
}

size_t qHash(const SlidePrompt& prompt, size_t seed)
{
    // The case is hashed too, because an empty script, an empty keyword list and Free have the
    // same empty payloads yet are unequal.
    return qHashMulti(seed, qToUnderlying(prompt.kind()), prompt.text(), prompt.keywordList());
}

} // namespace velmora
