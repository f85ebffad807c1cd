/*
 * Turns a prompter text into its derived figures, its JSON form and a hash, and builds the welcome
 * scripts. Language and word count are worked out from the body at each call, not stored, so they
 * follow an edit to the body without any update step. Decoding reads the fields through one
 * JsonObjectReader and builds a Script only when the reader reports no error.
 */
#include "PrompterCore/documents/Script.h"

#include "PrompterCore/documents/PreferredLanguages.h"
#include "PrompterCore/language/LanguageDetector.h"
#include "PrompterCore/text/TokenizedScript.h"
#include "platform/clock/Clock.h"
#include "platform/dates/InternetDate.h"
#include "platform/json/JsonObjectReader.h"

#include <QHashFunctions>
#include <QStringList>

namespace velmora {

namespace {

Script makeSample(const Clock& clock, const QString& title, const QStringList& paragraphs)
{
    // One reading of the clock serves both dates, so a new sample has createdAt equal to
    // updatedAt; two readings could differ.
    const QDateTime now = clock.now();
    return Script { QUuid::createUuid(), title, paragraphs.join(QStringLiteral("\n\n")), std::nullopt, now, now };
}

} // namespace

QString Script::locale() const
{
    return languageOverride ? *languageOverride : LanguageDetector::locale(body);
}

qsizetype Script::wordCount() const
{
    return TokenizedScript::wordCount(body);
}

double Script::estimatedDuration(double wpm) const
{
    // Written as a negation so that a NaN rate, for which the comparison is false, gives 0 just
    // like zero and negative rates.
    if (!(wpm > 0))
        return 0;
    // For example, 300 word tokens at 150 words per minute take 300 / 150 * 60 = 120 seconds.
    return double(wordCount()) / wpm * 60.0;
}

bool Script::hasStorableDates() const
{
    return InternetDate::isStorable(createdAt) && InternetDate::isStorable(updatedAt);
}

QJsonObject Script::toJson() const
{
    QJsonObject object {
        { QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper() },
        { QStringLiteral("title"), title },
        { QStringLiteral("body"), body },
        { QStringLiteral("createdAt"), InternetDate::format(createdAt) },
        { QStringLiteral("updatedAt"), InternetDate::format(updatedAt) },
    };
    // An absent override leaves the key out, while an empty one is written, so the two stay
    // distinct in the JSON.
    if (languageOverride)
        object.insert(QStringLiteral("languageOverride"), *languageOverride);
    return object;
}

Result<Script> Script::fromJson(const QJsonValue& value)
{
    QString error;
    const auto object = JsonObjectReader::object(value, &error);
    if (!object)
        return Result<Script>::failure(CommonFailure::Invalid, error);
    JsonObjectReader fields(*object);
    auto scriptId = fields.uuid(QStringLiteral("id"));
    auto scriptTitle = fields.string(QStringLiteral("title"));
    auto scriptBody = fields.string(QStringLiteral("body"));
    auto language = fields.optionalString(QStringLiteral("languageOverride"));
    auto created = fields.date(QStringLiteral("createdAt"));
    auto updated = fields.date(QStringLiteral("updatedAt"));
    // One check covers the six reads above. It has to come before the dereferences below, which
    // have no check of their own.
    if (!fields.ok())
        return Result<Script>::failure(CommonFailure::Invalid, fields.error());
    // Values go to the fields by position, so they must follow the declaration order in Script.
    // The two dates share a type, and swapping them would still compile.
    return Result<Script>(Script { *scriptId, *scriptTitle, *scriptBody, *language, *created, *updated });
}

Script Script::sample(const Clock& clock)
{
    return PreferredLanguages::prefersSwedish() ? swedishSample(clock) : englishSample(clock);
}

Script Script::englishSample(const Clock& clock)
{
    // The first call alone initialises the static, so later calls return the same id and dates and
    // their clock goes unused. The Swedish sample has its own static and therefore its own id.
    static const Script sample = makeSample(clock, QStringLiteral("Welcome to Velmora"),
        {
            QStringLiteral("Hello and welcome! This is Velmora — a teleprompter that follows you, not the "
                           "other way around."),
            QStringLiteral("Start voice following and read this text out loud at your own pace. The text "
                           "scrolls as you speak, pauses when you pause, and waits calmly if you start "
                           "improvising off script."),
            QStringLiteral("When you find your way back to the script, Velmora carries on right where you "
                           "are. No jumps, no dead stops — just smooth scrolling while you keep eye contact "
                           "with the camera."),
            QStringLiteral("Good luck with the recording!"),
        });
    return sample;
}

Script Script::swedishSample(const Clock& clock)
{
    static const Script sample = makeSample(clock, QStringLiteral("Välkommen till Velmora"),
        {
            QStringLiteral("Hej och välkommen! Det här är Velmora — en teleprompter som följer dig, inte "
                           "tvärtom."),
            QStringLiteral("Starta röstföljning och läs den här texten högt i din egen takt. Texten scrollar "
                           "när du talar, pausar när du pausar, och väntar lugnt om du börjar improvisera "
                           "utanför manus."),
            QStringLiteral("När du hittar tillbaka till manuset igen fortsätter Velmora precis där du är. "
                           "Inga hopp, inga dödstopp — bara följsam scroll medan du håller ögonkontakt med "
                           "kameran."),
            QStringLiteral("Lycka till med inspelningen!"),
        });
    return sample;
}

size_t qHash(const Script& script, size_t seed)
{
    // An absent override and an empty one both contribute an empty string, so has_value() is
    // hashed as well to reflect the difference that operator== sees.
    return qHashMulti(seed, script.id, script.title, script.body, script.languageOverride.has_value(),
        script.languageOverride.value_or(QString()), script.createdAt, script.updatedAt);
}

} // namespace velmora
