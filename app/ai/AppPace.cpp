/*
 * Resolves a talk to a language and the language to a pace, falling back to the profile's default.
 * Detected languages are cached by talk ID along with the texts they came from.
 */
#include "app/ai/AppPace.h"

#include "PrompterCore/pace/PaceProfile.h"

namespace velmora {

namespace {

// What Talk::locale() reads: the language choice and the slides' headings and spoken texts.
AppPace::LanguageInputs languageInputs(const Talk& talk)
{
    AppPace::LanguageInputs inputs { talk.languageOverride, {} };
    inputs.texts.reserve(talk.slides.size() * 2);
    for (const Slide& slide : talk.slides)
        inputs.texts << slide.heading << slide.spokenText();
    return inputs;
}

} // namespace

AppPace::AppPace(PaceProfile& profile)
    : m_profile(profile)
{
}

QString AppPace::language(const Talk& talk)
{
    LanguageInputs inputs = languageInputs(talk);
    const auto found = m_languages.constFind(talk.id);
    // An edited talk has the same ID but different inputs, so it misses here and the insert below
    // replaces its entry.
    if (found != m_languages.constEnd() && found->inputs == inputs)
        return found->language;
    QString detected = talk.locale();
    m_languages.insert(talk.id, { std::move(inputs), detected });
    return detected;
}

// The talk is taken by value because a coroutine keeps its parameters across suspension, where a
// reference could dangle.
QCoro::Task<double> AppPace::wpm(Talk talk)
{
    co_return co_await wpm(language(talk));
}

QCoro::Task<double> AppPace::wpm(QString language)
{
    const std::optional<int> learned = co_await m_profile.wpm(std::move(language));
    co_return learned ? double(*learned) : PaceProfile::defaultWPM;
}

} // namespace velmora
