#pragma once

#include "PrompterCore/documents/CameraLayout.h"
#include "PrompterCore/documents/Slide.h"
#include "PrompterCore/documents/SlideTheme.h"
#include "platform/foundation/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

class Clock;

// A lesson made of slides, with the presenter's camera layout, a colour theme and an optional
// language. Built memberwise.
struct Talk {
    QUuid id;
    QString title;
    QList<Slide> slides;
    // Used by every slide without a camera layout of its own.
    CameraLayout camera;
    SlideTheme theme = SlideTheme::Warm;
    // A locale identifier chosen by the user; absent means detected.
    std::optional<QString> languageOverride;
    QDateTime createdAt;
    // Set by the store on every save.
    QDateTime updatedAt;

    // The sum of the slides' estimates, in seconds; 0 without slides.
    double estimatedDuration(double wpm) const;
    // The camera layout of slide `slideIndex`: its own when it has one, otherwise (also for an
    // index outside the slides) the talk's.
    const CameraLayout& cameraFor(qsizetype slideIndex) const;
    // The override when present; otherwise the language detected from the slides' spoken texts
    // joined by blank lines, or, when no slide has one, from their headings joined by spaces.
    QString locale() const;
    // Whether both dates can be written and read back (see InternetDate::isStorable).
    bool hasStorableDates() const;

    // {"id", "title", "slides", "camera", "theme", "languageOverride" (when present), "createdAt",
    // "updatedAt"}; dates as internet date-time text in UTC.
    QJsonObject toJson() const;
    // Lenient: only "id" is required. A missing or null key takes its default (empty title, no
    // slides, the default circle, the warm theme, no language, and `clock`'s time for each date);
    // a theme that is not one of the four texts also reads as warm. Any other bad value fails,
    // dates included: they must be internet date-time text.
    static Result<Talk> fromJson(const QJsonValue& value, Clock& clock);

    // The talk seeded into an empty store: Swedish when the user's first preferred language is
    // Swedish, English otherwise. Each is made on first use, its dates from `clock`, and the same
    // talk is returned from then on.
    static Talk sample(Clock& clock);
    static Talk englishSample(Clock& clock);
    static Talk swedishSample(Clock& clock);

    friend bool operator==(const Talk&, const Talk&) = default;
};

size_t qHash(const Talk& talk, size_t seed = 0);

} // namespace velmora
