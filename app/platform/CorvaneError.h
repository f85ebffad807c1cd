#pragma once

#include "app/platform/CorvaneArtifactError.h"
#include "app/platform/CorvaneClientError.h"
#include "app/platform/CorvaneCredentialError.h"
#include "platform/foundation/Result.h"

#include <QString>

#include <optional>

namespace velmora {

// Any failure of a call to the course platform or of the stored sign-in: a client error, a
// refusal of the secret store, a transport failure the client does not classify (a failed
// secure connection, an unsupported address: the network library's own error and text), a
// stored sign-in that does not decode, a request that cannot be encoded, or a film that cannot be
// sent as it is (its inspection's error). Callers mostly ask "is it this client
// error?".
class CorvaneError {
public:
    enum class Source { Client, Credential, Transport, Record, Encoding, Artifact };

    CorvaneError(const CorvaneClientError& error); // NOLINT: every client error is one
    CorvaneError(const CorvaneCredentialError& error); // NOLINT: every store refusal is one
    // A film that cannot be sent; `text` is the system's own text of a FileSystem failure.
    static CorvaneError artifact(CorvaneArtifactError error, const QString& text = {});
    static CorvaneError artifact(const CorvaneArtifactFailure& failure);
    // `code` is the network library's error number, `text` its own description.
    static CorvaneError transport(int code, const QString& text);
    // The stored sign-in is there but cannot be read (why goes in the failure's detail).
    static CorvaneError undecodableRecord();
    // A request that cannot be written as JSON (a number that is not finite).
    static CorvaneError unencodableRequest();

    Source source() const { return m_source; }
    // The client error, when it is one.
    const std::optional<CorvaneClientError>& client() const { return m_client; }
    bool is(CorvaneClientError::Kind kind) const { return m_client && m_client->kind() == kind; }
    // The film's error, when it is one.
    const std::optional<CorvaneArtifactError>& artifactError() const { return m_artifact; }
    // The store's status of a Credential failure, the network library's code of a Transport one.
    int code() const { return m_code; }

    // What the user reads, in CorvaneLanguage::current() or in `language`: the client's and the
    // store's texts; a transport failure's own text; fixed texts for an unreadable sign-in and an unencodable request.
    QString description() const;
    QString description(const QString& language) const;

    Failure<CorvaneError> failure(const QString& detail = {}) const;

    friend bool operator==(const CorvaneError&, const CorvaneError&) = default;

private:
    explicit CorvaneError(Source source);

    Source m_source;
    std::optional<CorvaneClientError> m_client;
    std::optional<CorvaneArtifactError> m_artifact;
    int m_code = 0;
    QString m_text;
};

// What a call to the platform answers: a value, or a failure whose kind is the error.
template<typename T> using CorvaneOutcome = Result<T, CorvaneError>;

// A client failure as an outcome failure, keeping its texts.
inline Failure<CorvaneError> widen(const Failure<CorvaneClientError>& failure)
{
    return { failure.kind, failure.userText, failure.detail };
}

} // namespace velmora
