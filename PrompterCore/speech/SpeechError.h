#pragma once

#include <QString>

namespace velmora {

// The speech side's errors, each with its Swedish description (localised through the
// translation tables under the context "SpeechError").
class SpeechError {
public:
    enum class Kind {
        UnsupportedLocale, // payload: the locale's identifier
        ModelUnavailable, // payload: the locale's identifier
        AudioFormat,
        NoAudio,
    };

    static SpeechError unsupportedLocale(const QString& identifier) { return { Kind::UnsupportedLocale, identifier }; }
    static SpeechError modelUnavailable(const QString& identifier) { return { Kind::ModelUnavailable, identifier }; }
    static SpeechError audioFormat() { return { Kind::AudioFormat, {} }; }
    static SpeechError noAudio() { return { Kind::NoAudio, {} }; }

    Kind kind() const { return m_kind; }
    // The locale identifier of UnsupportedLocale and ModelUnavailable; empty otherwise.
    const QString& identifier() const { return m_identifier; }

    QString localizedDescription() const;

    bool operator==(const SpeechError&) const = default;

private:
    SpeechError(Kind kind, QString identifier)
        : m_kind(kind)
        , m_identifier(std::move(identifier))
    {
    }

    Kind m_kind;
    QString m_identifier;
};

} // namespace velmora
