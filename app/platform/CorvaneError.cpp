/*
 * Folds the different failures of a platform call into one value and words it for the user. The
 * constructors and factories fill only the members their source needs, so m_source decides which
 * of them may be read. The two description overloads share the sources out and pass the rest to
 * each other; a source passed on by both would make them call each other without end.
 */
#include "app/platform/CorvaneError.h"

#include "app/platform/CorvaneLanguage.h"

#include <QCoreApplication>

namespace velmora {

CorvaneError::CorvaneError(Source source)
    : m_source(source)
{
}

CorvaneError::CorvaneError(const CorvaneClientError& error)
    : m_source(Source::Client)
    , m_client(error)
{
}

// Only the status is kept; both description overloads rebuild the credential error from it through
// keychain().
CorvaneError::CorvaneError(const CorvaneCredentialError& error)
    : m_source(Source::Credential)
    , m_code(error.status())
{
}

CorvaneError CorvaneError::transport(int code, const QString& text)
{
    CorvaneError error(Source::Transport);
    error.m_code = code;
    error.m_text = text;
    return error;
}

CorvaneError CorvaneError::undecodableRecord()
{
    return CorvaneError(Source::Record);
}

CorvaneError CorvaneError::unencodableRequest()
{
    return CorvaneError(Source::Encoding);
}

CorvaneError CorvaneError::artifact(CorvaneArtifactError kind, const QString& text)
{
    CorvaneError error(Source::Artifact);
    error.m_artifact = kind;
    error.m_text = text;
    return error;
}

CorvaneError CorvaneError::artifact(const CorvaneArtifactFailure& failure)
{
    // The text survives only for FileSystem. The other kinds are worded by describe() in whichever
    // language is asked for, so two of the same kind compare equal whatever text they came with.
    return artifact(failure.kind, failure.kind == CorvaneArtifactError::FileSystem ? failure.userText : QString());
}

QString CorvaneError::description() const
{
    switch (m_source) {
    case Source::Client:
        return m_client->description();
    case Source::Credential:
        return CorvaneCredentialError::keychain(m_code).description();
    case Source::Transport:
        return m_text;
    case Source::Record:
        // The Swedish text is also the lookup key: it is shown when no translation is loaded, and
        // changing it detaches the existing translations.
        return QCoreApplication::translate("CorvaneError", "Den sparade Corvane-inloggningen går inte att läsa.");
    case Source::Artifact:
        return description(CorvaneLanguage::current());
    case Source::Encoding:
        break;
    }
    return QCoreApplication::translate("CorvaneError", "Förfrågan till Corvane gick inte att skapa.");
}

QString CorvaneError::description(const QString& language) const
{
    switch (m_source) {
    case Source::Client:
        return m_client->description(language);
    case Source::Credential:
        return CorvaneCredentialError::keychain(m_code).description(language);
    case Source::Artifact:
        // Only artifact() creates this source and it sets m_artifact, so the dereference holds.
        // The system's text stays the same whatever `language` is.
        return *m_artifact == CorvaneArtifactError::FileSystem ? m_text : describe(*m_artifact, language);
    case Source::Transport:
    case Source::Record:
    case Source::Encoding:
        break;
    }
    // These three have no text per language, so `language` has no effect on them.
    return description();
}

Failure<CorvaneError> CorvaneError::failure(const QString& detail) const
{
    // The user text is fixed at this call, while the error stored as the kind can still be
    // described in another language later.
    return { *this, description(), detail };
}

} // namespace velmora
