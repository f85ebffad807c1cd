/*
 * Wraps one QSettings store and announces changes to it. JSON records become compact text and go
 * through setValue(), so they share its comparison and its signal with plain values. QSettings
 * holds changes in memory for a while; sync() pushes them out and turns the store's status into a
 * Result.
 */
#include "platform/settings/Settings.h"

#include "platform/logging/Logging.h"

namespace velmora {

// QSettings reads '/' as a group separator and INI files treat '\' specially; the design's keys
// use dots, which pass through unchanged.

Settings::Settings(QObject* parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(
          QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Corvane"), QStringLiteral("Velmora")))
{
}

Settings::Settings(const QString& iniPath, QObject* parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

// Flushes what is pending but reports no outcome; a caller that needs to know whether the write
// worked calls sync() first.
Settings::~Settings()
{
    m_settings->sync();
}

bool Settings::contains(const QString& key) const
{
    return m_settings->contains(key);
}

QVariant Settings::value(const QString& key, const QVariant& fallback) const
{
    return m_settings->value(key, fallback);
}

bool Settings::setValue(const QString& key, const QVariant& value)
{
    // A missing key reads as an invalid QVariant, so comparing values alone would take storing an
    // invalid value under a new key for no change.
    if (m_settings->contains(key) && m_settings->value(key) == value)
        return false;
    m_settings->setValue(key, value);
    // Emitted after the store is updated, so a directly connected slot that reads the key sees the
    // new value.
    emit valueChanged(key);
    return true;
}

void Settings::remove(const QString& key)
{
    if (!m_settings->contains(key))
        return;
    m_settings->remove(key);
    emit valueChanged(key);
}

std::optional<QJsonDocument> Settings::json(const QString& key) const
{
    const QVariant stored = m_settings->value(key);
    if (!stored.isValid())
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(stored.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(lcApp) << "settings record" << key << "is not JSON:" << error.errorString();
        return std::nullopt;
    }
    return document;
}

bool Settings::setJson(const QString& key, const QJsonDocument& document)
{
    // QJsonObject keeps its keys sorted, so equal objects give equal text and a repeated save is
    // recognised as unchanged.
    return setValue(key, QString::fromUtf8(document.toJson(QJsonDocument::Compact)));
}

Result<void> Settings::sync()
{
    m_settings->sync();
    switch (m_settings->status()) {
    case QSettings::NoError:
        return Result<void>::success();
    case QSettings::AccessError:
        qCWarning(lcApp) << "settings could not be written to" << m_settings->fileName();
        return Result<void>::failure(
            CommonFailure::Io, QStringLiteral("settings could not be written to %1").arg(m_settings->fileName()));
    // Leaves the switch for the Invalid result below.
    case QSettings::FormatError:
        break;
    }
    qCWarning(lcApp) << "settings in" << m_settings->fileName() << "could not be read";
    return Result<void>::failure(
        CommonFailure::Invalid, QStringLiteral("settings in %1 could not be read").arg(m_settings->fileName()));
}

} // namespace velmora
