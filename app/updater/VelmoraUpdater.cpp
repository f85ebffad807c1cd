#include "app/updater/VelmoraUpdater.h"

#include "platform/settings/Settings.h"

#include <QJsonValue>

#include <limits>

namespace velmora {

namespace {

// A piece of a version: an optional sign and decimal digits within 64 bits; anything else is 0.
qint64 versionNumber(QStringView piece)
{
    QStringView digits = piece;
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return 0;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return 0;
    bool ok = false;
    const qint64 value = piece.startsWith(u'+') ? digits.toLongLong(&ok) : piece.toLongLong(&ok);
    return ok ? value : 0;
}

QList<qint64> versionNumbers(const QString& version)
{
    QList<qint64> numbers;
    for (QStringView piece : QStringView(version).split(u'.', Qt::SkipEmptyParts))
        numbers.append(versionNumber(piece));
    return numbers;
}

Result<QString> requiredText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return Result<QString>::failure(
            CommonFailure::Invalid, QStringLiteral("release: \"%1\" is missing or not text").arg(QLatin1String(key)));
    return value.toString();
}

} // namespace

Result<VelmoraUpdater::Release> VelmoraUpdater::Release::fromJson(const QJsonObject& object)
{
    const auto version = requiredText(object, "version");
    const auto url = requiredText(object, "url");
    const auto signature = requiredText(object, "signature");
    for (const auto* field : { &version, &url, &signature })
        if (!*field)
            return field->forward<Release>();
    const QUrl parsed(*url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative())
        return Result<Release>::failure(CommonFailure::Invalid, QStringLiteral("release: \"url\" is not a URL"));
    Release release { *version, parsed, *signature, std::nullopt };
    const QJsonValue notes = object.value(QLatin1String("notes"));
    if (notes.isString())
        release.notes = notes.toString();
    else if (!notes.isUndefined() && !notes.isNull())
        return Result<Release>::failure(CommonFailure::Invalid, QStringLiteral("release: \"notes\" is not text"));
    return release;
}

VelmoraUpdater::VelmoraUpdater(
    Distribution distribution, const QString& currentVersion, Settings& settings, QObject* parent)
    : QObject(parent)
    , m_distribution(distribution)
    , m_currentVersion(currentVersion.isEmpty() ? QStringLiteral("0.0.0") : currentVersion)
    , m_settings(settings)
{
}

void VelmoraUpdater::setState(const State& state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

void VelmoraUpdater::setLastChecked(const QDateTime& when)
{
    if (when == m_lastChecked && when.isValid() == m_lastChecked.isValid())
        return;
    m_lastChecked = when;
    emit lastCheckedChanged();
}

void VelmoraUpdater::setBusyTest(std::function<bool()> isBusy)
{
    m_isBusy = isBusy ? std::move(isBusy) : [] { return false; };
}

bool VelmoraUpdater::automatic() const
{
    const QVariant value = m_settings.value(QLatin1String(automaticKey));
    // A boolean read back from the stored defaults arrives as its text.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString && value.toString() == QLatin1String("false"))
        return false;
    return true;
}

bool VelmoraUpdater::isNewer(const QString& a, const QString& b)
{
    const QList<qint64> left = versionNumbers(a);
    const QList<qint64> right = versionNumbers(b);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 x = left.value(i, 0);
        const qint64 y = right.value(i, 0);
        if (x != y)
            return x > y;
    }
    return false;
}

QString VelmoraUpdater::textOf(UpdateFailure kind)
{
    switch (kind) {
    case UpdateFailure::Server:
        return tr("Corvane svarade inte som väntat. Försök igen senare.");
    case UpdateFailure::BadSignature:
        return tr("Uppdateringen var inte signerad av Corvane och installerades inte.");
    case UpdateFailure::NoApp:
        return tr("Uppdateringen innehöll ingen app.");
    case UpdateFailure::WrongSigner:
        return tr("Uppdateringen stämde inte med Velmoras signerade fillista och installerades inte.");
    case UpdateFailure::NotNewer:
        return tr("Uppdateringen var inte nyare än den här versionen.");
    case UpdateFailure::ExtractFailed:
        return tr("Uppdateringen kunde inte packas upp.");
    case UpdateFailure::NoWritePermission:
        return tr("Velmora får inte skriva i mappen där appen ligger. Ladda ner den nya versionen från Corvane i "
                  "stället.");
    case UpdateFailure::Io:
        break;
    }
    return {};
}

QString VelmoraUpdater::describe(const Failure<UpdateFailure>& failure)
{
    const QString fixed = textOf(failure.kind);
    return fixed.isEmpty() ? failure.text() : fixed;
}

} // namespace velmora
