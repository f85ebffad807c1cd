#pragma once

#include "app/prompter/PromptMode.h"

#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace velmora {

class Settings;

// A prompter's mode and set pace, and the record "prompterPlayback.v1" in which they outlive it:
// a compact JSON object {"mode": raw value, "wpm": number}.
struct StoredPrompterPlayback {
    PromptMode mode = PromptMode::Hybrid;
    double wpm = 140; // words per minute

    bool operator==(const StoredPrompterPlayback&) const = default;

    // The pace range of the controls and the remote commands; a stored pace is read into it.
    static constexpr double minimumWPM = 60, maximumWPM = 260;

    QJsonObject toJson() const;
    // Strict: both keys are required, "mode" must name a mode. The pace is taken as stored.
    static Result<StoredPrompterPlayback> fromJson(const QJsonValue& value);

    // The stored record with its pace clamped; nothing when there is none or it cannot be decoded
    // (logged).
    static std::optional<StoredPrompterPlayback> load(const Settings& settings);
    // Replaces the stored record (an equal record is not written again).
    void store(Settings& settings) const;

    static constexpr const char* settingsKey = "prompterPlayback.v1";
};

} // namespace velmora
