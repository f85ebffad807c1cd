/*
 * Turns a prompter's appearance into a JSON record in the settings and back. store() writes what
 * toJson() builds; load() decodes the record through fromJson() and then applies clamped().
 * Decoding and range limits are separate steps: fromJson() rejects a malformed record as a whole,
 * while a well-formed number out of range is moved to the nearest limit.
 */
#include "app/prompter/StoredPrompterAppearance.h"

#include "platform/settings/StoredRecord.h"

#include <algorithm>

namespace velmora {

// Works on a copy and leaves the typeface, weight, alignment and switches as they are. A fontSize
// of 200 becomes 140, one of 10 becomes 18, and 38 stays.
StoredPrompterAppearance StoredPrompterAppearance::clamped() const
{
    StoredPrompterAppearance result = *this;
    result.fontSize = std::clamp(fontSize, minimumFontSize, maximumFontSize);
    result.lineHeight = std::clamp(lineHeight, minimumLineHeight, maximumLineHeight);
    result.paragraphSpacing = std::clamp(paragraphSpacing, minimumParagraphSpacing, maximumParagraphSpacing);
    result.textWidth = std::clamp(textWidth, minimumTextWidth, maximumTextWidth);
    result.focusFraction = std::clamp(focusFraction, minimumFocusFraction, maximumFocusFraction);
    return result;
}

// The keys must match those fromJson() reads; a key renamed on one side alone makes new records
// fail to decode, or, for "showFocusGuide", read as false.
QJsonObject StoredPrompterAppearance::toJson() const
{
    return QJsonObject {
        { QStringLiteral("fontSize"), fontSize },
        { QStringLiteral("typeface"), rawValue(typeface) },
        { QStringLiteral("fontWeight"), rawValue(fontWeight) },
        { QStringLiteral("lineHeight"), lineHeight },
        { QStringLiteral("paragraphSpacing"), paragraphSpacing },
        { QStringLiteral("textWidth"), textWidth },
        { QStringLiteral("alignment"), rawValue(textAlignment) },
        { QStringLiteral("focusFraction"), focusFraction },
        { QStringLiteral("dimReadText"), dimReadText },
        { QStringLiteral("highlightCurrentWord"), highlightCurrentWord },
        { QStringLiteral("showFocusGuide"), showFocusGuide },
    };
}

Result<StoredPrompterAppearance> StoredPrompterAppearance::fromJson(const QJsonValue& value)
{
    QString error;
    const std::optional<QJsonObject> object = JsonObjectReader::object(value, &error);
    if (!object)
        return Result<StoredPrompterAppearance>::failure(CommonFailure::Invalid, error);
    // All fields are read first and checked afterwards, so nothing may be dereferenced before both
    // checks below have passed.
    JsonObjectReader reader(*object);
    const auto size = reader.number(QStringLiteral("fontSize"));
    const auto typeface = readStoredCase<PrompterTypeface>(reader, QStringLiteral("typeface"), &error);
    const auto weight = readStoredCase<PrompterFontWeight>(reader, QStringLiteral("fontWeight"), &error);
    const auto lineHeight = reader.number(QStringLiteral("lineHeight"));
    const auto paragraphSpacing = reader.number(QStringLiteral("paragraphSpacing"));
    const auto textWidth = reader.number(QStringLiteral("textWidth"));
    const auto alignment = readStoredCase<PrompterTextAlignment>(reader, QStringLiteral("alignment"), &error);
    const auto focusFraction = reader.number(QStringLiteral("focusFraction"));
    const auto dim = reader.boolean(QStringLiteral("dimReadText"));
    const auto highlight = reader.boolean(QStringLiteral("highlightCurrentWord"));
    const bool guide = reader.optionalBoolean(QStringLiteral("showFocusGuide"), false);
    if (!reader.ok())
        return Result<StoredPrompterAppearance>::failure(CommonFailure::Invalid, reader.error());
    // Covers a raw value that names no case, for which the message is in `error` and not in the
    // reader.
    if (!typeface || !weight || !alignment)
        return Result<StoredPrompterAppearance>::failure(CommonFailure::Invalid, error);
    // The values fill the fields in the order of their declaration. Several neighbours are
    // doubles, so swapping two of them here or in the struct would still compile and mix up the
    // values.
    return Result<StoredPrompterAppearance>(StoredPrompterAppearance { *size, *typeface, *weight, *lineHeight,
        *paragraphSpacing, *textWidth, *alignment, *focusFraction, *dim, *highlight, guide });
}

std::optional<StoredPrompterAppearance> StoredPrompterAppearance::load(const Settings& settings)
{
    const auto record = loadStoredRecord<StoredPrompterAppearance>(settings, QLatin1String(settingsKey));
    if (!record)
        return std::nullopt;
    return record->clamped();
}

void StoredPrompterAppearance::store(Settings& settings) const
{
    // Values are written unclamped: a fontSize of 200 is stored as 200 and comes back from load()
    // as 140.
    storeRecord(settings, QLatin1String(settingsKey), *this);
}

} // namespace velmora
