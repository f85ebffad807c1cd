#pragma once

#include "PrompterCore/speech/SpeechError.h"

#include <QString>

#include <optional>

namespace velmora {

// Why a recognition run failed: one of the speech errors, or the recogniser's own error
// (its message, as the recogniser words it).
class SpeechFailure {
public:
    SpeechFailure(SpeechError error) // NOLINT: a speech error is a failure
        : m_error(std::move(error))
    {
    }
    static SpeechFailure recognizer(const QString& message) { return SpeechFailure(message); }

    // The speech error; nothing for the recogniser's own error.
    const std::optional<SpeechError>& speechError() const { return m_error; }
    QString localizedDescription() const { return m_error ? m_error->localizedDescription() : m_message; }

    bool operator==(const SpeechFailure&) const = default;

private:
    explicit SpeechFailure(const QString& message)
        : m_message(message)
    {
    }

    std::optional<SpeechError> m_error;
    QString m_message;
};

} // namespace velmora
