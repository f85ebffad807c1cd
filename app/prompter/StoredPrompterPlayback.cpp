/*
 * Keeps a prompter's mode and pace as a JSON record in the settings. store() writes the object
 * from toJson(); load() decodes it through fromJson() and then limits the pace.
 */
#include "app/prompter/StoredPrompterPlayback.h"

#include "platform/settings/StoredRecord.h"

#include <algorithm>

namespace velmora {

QJsonObject StoredPrompterPlayback::toJson() const
{
    return QJsonObject { { QStringLiteral("mode"), rawValue(mode) }, { QStringLiteral("wpm"), wpm } };
}

Result<StoredPrompterPlayback> StoredPrompterPlayback::fromJson(const QJsonValue& value)
{
    QString error;
    const std::optional<QJsonObject> object = JsonObjectReader::object(value, &error);
    if (!object)
        return Result<StoredPrompterPlayback>::failure(CommonFailure::Invalid, error);
    JsonObjectReader reader(*object);
    const auto mode = readStoredCase<PromptMode>(reader, QStringLiteral("mode"), &error);
    const auto pace = reader.number(QStringLiteral("wpm"));
    // The reader's own failures are reported first; past this check `pace` holds a number, while
    // `mode` can still be empty if its raw value names no mode.
    if (!reader.ok())
        return Result<StoredPrompterPlayback>::failure(CommonFailure::Invalid, reader.error());
    if (!mode)
        return Result<StoredPrompterPlayback>::failure(CommonFailure::Invalid, error);
    return Result<StoredPrompterPlayback>(StoredPrompterPlayback { *mode, *pace });
}

std::optional<StoredPrompterPlayback> StoredPrompterPlayback::load(const Settings& settings)
{
    // The clamp applies to the loaded copy, not the stored record: a stored pace of 300 is
    // returned as 260, one of 40 as 60.
    auto record = loadStoredRecord<StoredPrompterPlayback>(settings, QLatin1String(settingsKey));
    if (record)
        record->wpm = std::clamp(record->wpm, minimumWPM, maximumWPM);
    return record;
}

void StoredPrompterPlayback::store(Settings& settings) const
{
    storeRecord(settings, QLatin1String(settingsKey), *this);
}

} // namespace velmora
