#pragma once

#include "app/platform/CorvaneClientError.h"

#include <optional>

namespace velmora {

// How a sign-out ended.
class CorvaneDisconnectResult {
public:
    enum class Kind {
        Revoked, // revoked on the server and deleted here
        AlreadyDisconnected, // nothing was stored
        LocalOnly, // deleted here, but the revocation failed with error()
    };

    static CorvaneDisconnectResult revoked() { return CorvaneDisconnectResult(Kind::Revoked, std::nullopt); }
    static CorvaneDisconnectResult alreadyDisconnected()
    {
        return CorvaneDisconnectResult(Kind::AlreadyDisconnected, std::nullopt);
    }
    static CorvaneDisconnectResult localOnly(const CorvaneClientError& error)
    {
        return CorvaneDisconnectResult(Kind::LocalOnly, error);
    }

    Kind kind() const { return m_kind; }
    // The revocation's error of LocalOnly.
    const std::optional<CorvaneClientError>& error() const { return m_error; }

    friend bool operator==(const CorvaneDisconnectResult&, const CorvaneDisconnectResult&) = default;

private:
    CorvaneDisconnectResult(Kind kind, std::optional<CorvaneClientError> error)
        : m_kind(kind)
        , m_error(std::move(error))
    {
    }

    Kind m_kind;
    std::optional<CorvaneClientError> m_error;
};

} // namespace velmora
