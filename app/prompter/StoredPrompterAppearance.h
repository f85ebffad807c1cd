#pragma once

#include "app/prompter/PrompterFontWeight.h"
#include "app/prompter/PrompterTextAlignment.h"
#include "app/prompter/PrompterTypeface.h"

#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace velmora {

class Settings;

// How a prompter's text reads: the eleven appearance values of a prompter, with their defaults,
// and the record "prompterAppearance.v2" in which they outlive it. The record is a compact JSON
// object whose keys are the field names, except "alignment" for textAlignment; every key but
// "showFocusGuide" (absent reads as false) is required.
struct StoredPrompterAppearance {
    double fontSize = 38; // points
    PrompterTypeface typeface = PrompterTypeface::Rounded;
    PrompterFontWeight fontWeight = PrompterFontWeight::Semibold;
    double lineHeight = 1.25; // multiple of the line height
    double paragraphSpacing = 0.34; // space after a paragraph, as a multiple of fontSize
    double textWidth = 0.88; // share of the canvas width for the text column
    PrompterTextAlignment textAlignment = PrompterTextAlignment::Leading;
    double focusFraction = 0.12; // the reading line's height below the top, as a share of the view
    bool dimReadText = true;
    bool highlightCurrentWord = true;
    bool showFocusGuide = false;

    bool operator==(const StoredPrompterAppearance&) const = default;

    // The ranges the settings sheet offers; a stored record is read into them.
    static constexpr double minimumFontSize = 18, maximumFontSize = 140;
    static constexpr double minimumLineHeight = 1.0, maximumLineHeight = 1.8;
    static constexpr double minimumParagraphSpacing = 0.1, maximumParagraphSpacing = 1.0;
    static constexpr double minimumTextWidth = 0.45, maximumTextWidth = 1.0;
    static constexpr double minimumFocusFraction = 0.05, maximumFocusFraction = 0.65;

    // Every number moved into its range.
    StoredPrompterAppearance clamped() const;

    QJsonObject toJson() const;
    // Strict: a missing required key, a wrong type or a raw value that names no case fails.
    // Numbers are taken as stored, not clamped.
    static Result<StoredPrompterAppearance> fromJson(const QJsonValue& value);

    // The stored record, clamped; nothing when there is none or it cannot be decoded (logged).
    static std::optional<StoredPrompterAppearance> load(const Settings& settings);
    // Replaces the stored record (an equal record is not written again).
    void store(Settings& settings) const;

    static constexpr const char* settingsKey = "prompterAppearance.v2";
};

} // namespace velmora
