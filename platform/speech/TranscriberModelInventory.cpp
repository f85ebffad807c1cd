/*
 * Turns the installed speech models into a list of normalised locale names and compares locales
 * with such names. installedLocales() scans the model folders again at each call. matches()
 * compares text as it stands, so both sides must already be in the normalised form that
 * identifier() and installedLocales() produce.
 */
#include "platform/speech/TranscriberModelInventory.h"

#include <algorithm>

namespace velmora {

namespace {

QString comparedForm(const QString& name)
{
    return name.toLower().replace(u'_', u'-');
}

} // namespace

TranscriberModelInventory::TranscriberModelInventory(SpeechModelInventory models)
    : m_models(std::move(models))
{
}

QStringList TranscriberModelInventory::installedLocales() const
{
    QStringList out;
    for (const SpeechModelInventory::Model& model : m_models.models()) {
        const QString id = comparedForm(model.locale);
        // Folders "en_US" and "en-us" in two roots give one entry, at the place of the first.
        if (!out.contains(id))
            out.append(id);
    }
    return out;
}

QString TranscriberModelInventory::identifier(const QLocale& locale)
{
    return comparedForm(locale.name());
}

bool TranscriberModelInventory::matches(const QString& a, const QString& b)
{
    const auto within = [](const QString& longer, const QString& shorter) {
        // The length test comes first and keeps at() in range. Requiring "-" right after the
        // prefix stops "sv" from matching a longer language code that merely begins with it.
        return longer.size() > shorter.size() && longer.startsWith(shorter) && longer.at(shorter.size()) == u'-';
    };
    return a == b || within(a, b) || within(b, a);
}

bool TranscriberModelInventory::anyMatches(const QStringList& identifiers, const QLocale& locale)
{
    const QString id = identifier(locale);
    return std::any_of(
        identifiers.cbegin(), identifiers.cend(), [&id](const QString& other) { return matches(id, other); });
}

} // namespace velmora
