#pragma once

#include <QString>

#include <optional>

namespace velmora {

// The recogniser back end a speech session listens with.
enum class SpeechEngineKind { transcriber, sfSpeech };

inline QString rawValue(SpeechEngineKind kind)
{
    return kind == SpeechEngineKind::transcriber ? QStringLiteral("transcriber") : QStringLiteral("sfSpeech");
}

inline std::optional<SpeechEngineKind> speechEngineKindFromRaw(const QString& raw)
{
    if (raw == QLatin1String("transcriber"))
        return SpeechEngineKind::transcriber;
    if (raw == QLatin1String("sfSpeech"))
        return SpeechEngineKind::sfSpeech;
    return std::nullopt;
}

} // namespace velmora
