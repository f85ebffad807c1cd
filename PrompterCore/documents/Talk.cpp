/*
 * Measures a talk, picks its cameras and language, converts it to and from JSON and builds the two
 * sample talks. Decoding goes in steps and returns at the first failure: one reader takes the id,
 * title and language, then slides, camera, theme and dates are read from the same object. Writing
 * cannot fail and does not test the dates, so a caller that needs them to read back asks
 * hasStorableDates() first. Each sample is built once and then handed out as copies.
 */
#include "PrompterCore/documents/Talk.h"

#include "PrompterCore/documents/PreferredLanguages.h"
#include "PrompterCore/language/LanguageDetector.h"
#include "platform/clock/Clock.h"
#include "platform/dates/InternetDate.h"
#include "platform/json/JsonObjectReader.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QStringList>

namespace velmora {

namespace {

// QJsonObject::value() gives undefined for a missing key and null for an explicit null. Treating
// both alike lets either one select the default, while a value of the wrong type still goes on to
// be rejected.
bool isAbsent(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

// A stored date: internet date-time text only; missing or null gives `whenAbsent`.
std::optional<QDateTime> readDate(
    const QJsonObject& object, const QString& key, const QDateTime& whenAbsent, QString* error)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return whenAbsent;
    if (!value.isString()) {
        *error = QStringLiteral("Expected to decode a date string for key \"%1\" but found %2 instead.")
                     .arg(key, JsonObjectReader::describe(value));
        return std::nullopt;
    }
    // When the text does not parse, the empty result is returned as it is, so the caller sees no
    // date and finds the reason in `error`.
    const auto date = InternetDate::parse(value.toString());
    if (!date)
        *error = QStringLiteral("Expected date string to be ISO8601-formatted: %1").arg(value.toString());
    return date;
}

// A slide of a sample talk without its id, which makeSampleTalk() creates. The two plain C strings
// are decoded as UTF-8, so the Swedish texts depend on this source being compiled as UTF-8.
struct SampleSlide {
    SlideLayout layout;
    const char* heading;
    const char* body;
    QStringList points;
    SlidePrompt prompt;
    std::optional<CameraLayout> camera;
};

Talk makeSampleTalk(const QList<SampleSlide>& content, Clock& clock)
{
    Talk talk;
    talk.id = QUuid::createUuid();
    for (const SampleSlide& s : content) {
        talk.slides.append(Slide { QUuid::createUuid(), s.layout, QString::fromUtf8(s.heading), s.points,
            QString::fromUtf8(s.body), std::nullopt, s.prompt, s.camera });
    }
    // Needs at least one slide, because first() may not be called on an empty list. The English
    // sample is therefore titled "Breathe yourself calm", from its opening slide.
    talk.title = talk.slides.first().heading;
    talk.camera = CameraLayout::defaultCircle();
    talk.theme = SlideTheme::Warm;
    talk.createdAt = clock.now();
    talk.updatedAt = clock.now();
    return talk;
}

} // namespace

double Talk::estimatedDuration(double wpm) const
{
    double seconds = 0;
    for (const Slide& slide : slides)
        seconds += slide.estimatedDuration(wpm);
    return seconds;
}

// The result refers to a member of this talk or of one of its slides, so it must not be kept after
// the talk is gone or its slide list has changed.
const CameraLayout& Talk::cameraFor(qsizetype slideIndex) const
{
    // The range test has to come before the indexing. With three slides, -1 and 3 both stop here
    // and give the talk's own layout.
    if (slideIndex >= 0 && slideIndex < slides.size() && slides[slideIndex].camera)
        return *slides[slideIndex].camera;
    return camera;
}

QString Talk::locale() const
{
    // Presence decides, not content: an override holding an empty string is still returned and no
    // detection takes place.
    if (languageOverride)
        return *languageOverride;
    QStringList spoken;
    QStringList headings;
    bool anySpoken = false;
    // One walk gathers both candidate texts. A single slide with something to say is enough to
    // leave the headings out of detection. Slides with empty texts still add an entry, which only
    // lengthens the gap between their neighbours in the joined text.
    for (const Slide& slide : slides) {
        spoken.append(slide.spokenText());
        anySpoken = anySpoken || !spoken.last().isEmpty();
        headings.append(slide.heading);
    }
    return LanguageDetector::locale(anySpoken ? spoken.join(QStringLiteral("\n\n")) : headings.join(QLatin1Char(' ')));
}

bool Talk::hasStorableDates() const
{
    return InternetDate::isStorable(createdAt) && InternetDate::isStorable(updatedAt);
}

QJsonObject Talk::toJson() const
{
    QJsonArray slideArray;
    for (const Slide& slide : slides)
        slideArray.append(slide.toJson());
    // The id is written in upper case and without braces. The theme is stored by its text, so
    // reordering the enum does not alter saved talks, but renaming a raw value does.
    QJsonObject object {
        { QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper() },
        { QStringLiteral("title"), title },
        { QStringLiteral("slides"), slideArray },
        { QStringLiteral("camera"), camera.toJson() },
        { QStringLiteral("theme"), rawValue(theme) },
        { QStringLiteral("createdAt"), InternetDate::format(createdAt) },
        { QStringLiteral("updatedAt"), InternetDate::format(updatedAt) },
    };
    // Without an override the key is left out instead of being written as null, so automatic
    // detection is still in force after the talk is read back.
    if (languageOverride)
        object.insert(QStringLiteral("languageOverride"), *languageOverride);
    return object;
}

Result<Talk> Talk::fromJson(const QJsonValue& value, Clock& clock)
{
    using Decoded = Result<Talk>;
    QString error;
    const auto object = JsonObjectReader::object(value, &error);
    if (!object)
        return Decoded::failure(CommonFailure::Invalid, error);

    Talk talk;
    JsonObjectReader fields(*object);
    // The three reads run before the single ok() test, and their results may be dereferenced only
    // after it. The optional strings have two layers: the outer one is opened once ok() holds, and
    // the inner one tells whether the key had a text.
    const auto talkId = fields.uuid(QStringLiteral("id"));
    const auto talkTitle = fields.optionalString(QStringLiteral("title"));
    const auto language = fields.optionalString(QStringLiteral("languageOverride"));
    if (!fields.ok())
        return Decoded::failure(CommonFailure::Invalid, fields.error());
    talk.id = *talkId;
    talk.title = talkTitle->value_or(QString());
    talk.languageOverride = *language;

    const QJsonValue slideValue = object->value(QStringLiteral("slides"));
    // With no "slides" key the list stays empty. Any other value that is not an array fails
    // instead of passing as an empty talk, since toArray() would silently turn it into an empty
    // array.
    if (!isAbsent(slideValue)) {
        if (!slideValue.isArray()) {
            return Decoded::failure(CommonFailure::Invalid,
                QStringLiteral("Expected to decode an array for key \"slides\" but found %1 instead.")
                    .arg(JsonObjectReader::describe(slideValue)));
        }
        const QJsonArray array = slideValue.toArray();
        // One unreadable slide fails the whole talk. The message names its zero-based position, so
        // a fault in the third slide begins with "slides[2]: ".
        for (qsizetype i = 0; i < array.size(); ++i) {
            auto slide = Slide::fromJson(array.at(i));
            if (!slide) {
                return Decoded::failure(
                    CommonFailure::Invalid, QStringLiteral("slides[%1]: %2").arg(i).arg(slide.failure().detail));
            }
            talk.slides.append(std::move(slide).value());
        }
    }

    // An absent camera leaves the layout that the Talk was constructed with. A present one must
    // decode, and its failure is prefixed to tell it from a slide's camera.
    const QJsonValue cameraValue = object->value(QStringLiteral("camera"));
    if (!isAbsent(cameraValue)) {
        auto layout = CameraLayout::fromJson(cameraValue);
        if (!layout)
            return Decoded::failure(CommonFailure::Invalid, QStringLiteral("camera: ") + layout.failure().detail);
        talk.camera = layout.value();
    }

    // A theme that cannot be read is no reason to lose the talk.
    talk.theme = fromRawValue<SlideTheme>(object->value(QStringLiteral("theme")).toString()).value_or(SlideTheme::Warm);

    // The clock is read before the key is looked at, so now() runs even when a date is stored; its
    // value is used only for a missing or null key.
    const auto created = readDate(*object, QStringLiteral("createdAt"), clock.now(), &error);
    if (!created)
        return Decoded::failure(CommonFailure::Invalid, error);
    const auto updated = readDate(*object, QStringLiteral("updatedAt"), clock.now(), &error);
    if (!updated)
        return Decoded::failure(CommonFailure::Invalid, error);
    talk.createdAt = *created;
    talk.updatedAt = *updated;
    return talk;
}

Talk Talk::sample(Clock& clock)
{
    // The preference is asked on every call, so a change of language while the program runs
    // switches to the other sample.
    return PreferredLanguages::prefersSwedish() ? swedishSample(clock) : englishSample(clock);
}

Talk Talk::englishSample(Clock& clock)
{
    // The static is initialised on the first call only, so later calls ignore their `clock` and
    // return copies with the same ids and dates. The clock itself is not kept: it is read while
    // the talk is being built.
    static const Talk sample = makeSampleTalk(
        {
            { SlideLayout::Title, "Breathe yourself calm", "Three exercises in five minutes", {},
                SlidePrompt::script(QStringLiteral("Hello and welcome! In five minutes I'll show you three breathing "
                                                   "exercises that calm the body.")),
                CameraLayout::cameraOnly() },
            { SlideLayout::Bullets, "Why breathing", "",
                { QStringLiteral("The nervous system"), QStringLiteral("The out-breath"), QStringLiteral("Every day") },
                SlidePrompt::keywords({ QStringLiteral("nervous system"), QStringLiteral("long out-breath"),
                    QStringLiteral("a little every day") }),
                std::nullopt },
            { SlideLayout::Statement, "Breathe in for four, out for six", "", {},
                SlidePrompt::script(QStringLiteral("The first exercise is simple. Breathe in while you count to four, "
                                                   "and out while you count to six.")),
                std::nullopt },
            { SlideLayout::Blank, "", "", {}, SlidePrompt::free(), CameraLayout::cameraOnly() },
        },
        clock);
    return sample;
}

Talk Talk::swedishSample(Clock& clock)
{
    // Separate from the English static, so this talk has its own ids, and its dates come from the
    // first call made to this method.
    static const Talk sample = makeSampleTalk(
        {
            { SlideLayout::Title, "Så andas du dig lugn", "Tre övningar på fem minuter", {},
                SlidePrompt::script(QStringLiteral("Hej och välkommen! På fem minuter ska jag visa dig tre "
                                                   "andningsövningar som lugnar kroppen.")),
                CameraLayout::cameraOnly() },
            { SlideLayout::Bullets, "Varför andningen", "",
                { QStringLiteral("Nervsystemet"), QStringLiteral("Utandningen"), QStringLiteral("Varje dag") },
                SlidePrompt::keywords({ QStringLiteral("nervsystemet"), QStringLiteral("lång utandning"),
                    QStringLiteral("lite varje dag") }),
                std::nullopt },
            { SlideLayout::Statement, "Andas in på fyra, ut på sex", "", {},
                SlidePrompt::script(QStringLiteral("Den första övningen är enkel. Andas in medan du räknar till fyra, "
                                                   "och ut medan du räknar till sex.")),
                std::nullopt },
            { SlideLayout::Blank, "", "", {}, SlidePrompt::free(), CameraLayout::cameraOnly() },
        },
        clock);
    return sample;
}

size_t qHash(const Talk& talk, size_t seed)
{
    // Covers the same fields as the defaulted operator==, so equal talks hash alike. The flag
    // beside the language separates an absent override from an empty one, which value_or() alone
    // would turn into the same text.
    return qHashMulti(seed, talk.id, talk.title, talk.slides, talk.camera, qToUnderlying(talk.theme),
        talk.languageOverride.has_value(), talk.languageOverride.value_or(QString()), talk.createdAt, talk.updatedAt);
}

} // namespace velmora
