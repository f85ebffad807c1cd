/*
 * Estimates how long a slide takes to present, and converts a slide to and from JSON. The prompt
 * and the camera layout encode and decode themselves, and a decoding failure in either fails the
 * whole slide. Decoding goes in stages, plain fields first, then layout, points, prompt and
 * camera, and stops at the first stage that fails, so the reported error belongs to the earliest
 * one.
 */
#include "PrompterCore/documents/Slide.h"

#include "PrompterCore/documents/DocumentJson.h"
#include "PrompterCore/text/TokenizedScript.h"
#include "platform/json/JsonObjectReader.h"

#include <QHashFunctions>

namespace velmora {

QString Slide::spokenText() const
{
    return prompt.kind() == SlidePrompt::Case::Script ? prompt.text() : QString();
}

double Slide::estimatedDuration(double wpm) const
{
    switch (prompt.kind()) {
    case SlidePrompt::Case::Script:
        // A NaN rate gives 0 here too. For a usable rate, 75 word tokens at 150 words per minute
        // take 75 / 150 * 60 = 30 seconds.
        if (!(wpm > 0))
            return 0;
        return double(TokenizedScript::wordCount(prompt.text())) / wpm * 60.0;
    case SlidePrompt::Case::Keywords:
        // Three keywords give 3 * 20 = 60 seconds and an empty list gives 0; the speaking rate
        // plays no part.
        return double(prompt.keywordList().size()) * secondsPerKeyword;
    case SlidePrompt::Case::Free:
        break;
    }
    return secondsPerFreeSlide;
}

QJsonObject Slide::toJson() const
{
    QJsonObject object {
        { QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper() },
        { QStringLiteral("layout"), rawValue(layout) },
        { QStringLiteral("heading"), heading },
        { QStringLiteral("points"), DocumentJson::toArray(points) },
        { QStringLiteral("body"), body },
        { QStringLiteral("prompt"), prompt.toJson() },
    };
    if (image)
        object.insert(QStringLiteral("image"), *image);
    if (camera)
        object.insert(QStringLiteral("camera"), camera->toJson());
    return object;
}

Result<Slide> Slide::fromJson(const QJsonValue& value)
{
    using Decoded = Result<Slide>;
    QString error;
    const auto object = JsonObjectReader::object(value, &error);
    if (!object)
        return Decoded::failure(CommonFailure::Invalid, error);
    JsonObjectReader fields(*object);
    const auto slideId = fields.uuid(QStringLiteral("id"));
    const auto layoutText = fields.string(QStringLiteral("layout"));
    const auto slideHeading = fields.string(QStringLiteral("heading"));
    const auto slideBody = fields.string(QStringLiteral("body"));
    const auto slideImage = fields.optionalString(QStringLiteral("image"));
    // The dereferences of the plain fields further down rely on this check.
    if (!fields.ok())
        return Decoded::failure(CommonFailure::Invalid, fields.error());

    const auto slideLayout = fromRawValue<SlideLayout>(*layoutText);
    if (!slideLayout) {
        return Decoded::failure(CommonFailure::Invalid,
            QStringLiteral("Cannot initialize SlideLayout from invalid String value %1").arg(*layoutText));
    }
    const auto slidePoints = DocumentJson::stringList(*object, QStringLiteral("points"), &error);
    if (!slidePoints)
        return Decoded::failure(CommonFailure::Invalid, error);

    const auto promptValue = object->constFind(QStringLiteral("prompt"));
    if (promptValue == object->constEnd())
        return Decoded::failure(CommonFailure::Invalid, QStringLiteral("No value associated with key \"prompt\"."));
    auto slidePrompt = SlidePrompt::fromJson(*promptValue);
    if (!slidePrompt)
        return slidePrompt.forward<Slide>();

    std::optional<CameraLayout> slideCamera;
    const QJsonValue cameraValue = object->value(QStringLiteral("camera"));
    // A missing key arrives as undefined and a stored null as null; both leave the slide without a
    // camera layout of its own. Anything else has to decode, so a malformed layout fails the slide
    // and does not fall back to the talk's.
    if (!cameraValue.isUndefined() && !cameraValue.isNull()) {
        auto decoded = CameraLayout::fromJson(cameraValue);
        if (!decoded)
            return decoded.forward<Slide>();
        slideCamera = decoded.value();
    }

    // Values are matched to fields by position, so this order has to follow the declarations in
    // Slide.
    return Slide { *slideId, *slideLayout, *slideHeading, *slidePoints, *slideBody, *slideImage,
        std::move(slidePrompt).value(), slideCamera };
}

size_t qHash(const Slide& slide, size_t seed)
{
    // Hashing has_value() beside the fallback values lets a slide without an image differ from one
    // whose image name is empty.
    return qHashMulti(seed, slide.id, qToUnderlying(slide.layout), slide.heading, slide.points, slide.body,
        slide.image.has_value(), slide.image.value_or(QString()), slide.prompt, slide.camera.has_value(),
        slide.camera ? qHash(*slide.camera) : size_t(0));
}

} // namespace velmora
