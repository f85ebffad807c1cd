/*
 * Keeps resume records as JSON documents in the settings, each under a key built from its
 * fingerprint. Loading checks the stored value in steps, from document to object to record to age,
 * and gives none at the first step that fails. Only the age check deletes anything.
 */
#include "app/publishing/CorvaneSettingsResumeStore.h"

#include "platform/clock/Clock.h"
#include "platform/settings/Settings.h"

#include <QJsonDocument>

namespace velmora {

CorvaneSettingsResumeStore::CorvaneSettingsResumeStore(Settings& settings, const Clock& clock)
    : m_settings(settings)
    , m_clock(clock)
{
}

QString CorvaneSettingsResumeStore::keyFor(const QString& fingerprint)
{
    return QStringLiteral("velmora.corvane.exportSession.v1.") + fingerprint;
}

std::optional<CorvaneResumeMetadata> CorvaneSettingsResumeStore::load(const QString& fingerprint)
{
    const QString key = keyFor(fingerprint);
    const std::optional<QJsonDocument> document = m_settings.json(key);
    if (!document || !document->isObject())
        return std::nullopt;
    std::optional<CorvaneResumeMetadata> metadata = CorvaneResumeMetadata::fromJson(document->object());
    if (!metadata)
        return std::nullopt;
    // A date in the future gives a negative age and keeps the record.
    const qint64 ageMs = metadata->updatedAt.msecsTo(m_clock.now());
    // The limit is 691,200 * 1000 = 691,200,000 ms. A record one millisecond younger is still
    // returned; one of exactly that age is removed.
    if (ageMs < maximumAgeSeconds * 1000)
        return metadata;
    m_settings.remove(key);
    return std::nullopt;
}

void CorvaneSettingsResumeStore::save(const CorvaneResumeMetadata& metadata)
{
    m_settings.setJson(keyFor(metadata.requestFingerprint), QJsonDocument(metadata.toJson()));
}

void CorvaneSettingsResumeStore::remove(const QString& fingerprint)
{
    m_settings.remove(keyFor(fingerprint));
}

} // namespace velmora
