#include "PrompterCore/pace/PaceProfile.h"

#include "PrompterCore/text/TextUnits.h"
#include "platform/files/SafeFile.h"
#include "platform/logging/Logging.h"
#include "platform/paths/AppPaths.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <climits>
#include <cmath>

namespace velmora {

namespace {

// A writer holds the lock only to read and replace a small file; waiting longer than this means
// something is wrong with the folder, and the pace stays in memory for the next write.
constexpr int lockTimeoutMs = 5000;

// The file's table: an object whose every member is an integer. Anything else is undecodable.
std::optional<QMap<QString, int>> decode(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QMap<QString, int> paces;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isDouble())
            return std::nullopt;
        const double value = it.value().toDouble();
        if (value != std::trunc(value) || value < double(INT_MIN) || value > double(INT_MAX))
            return std::nullopt;
        paces.insert(it.key(), int(value));
    }
    return paces;
}

QByteArray encode(const QMap<QString, int>& paces)
{
    QJsonObject object; // keeps its members sorted by name
    for (auto it = paces.begin(); it != paces.end(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

} // namespace

PaceProfile::PaceProfile(const QString& directoryName)
    : m_path(AppPaths::dataDir(directoryName) + QLatin1Char('/') + QLatin1String(fileName))
{
    if (!AppPaths::ensureDir(AppPaths::dataDir(directoryName)))
        qCWarning(lcFiles) << "cannot create the folder of" << m_path;
}

PaceProfile::PaceProfile(const QUrl& fileUrl)
    : m_path(fileUrl.toLocalFile())
{
}

PaceProfile::~PaceProfile() = default;

// Plain functions handing the queue's task back, not coroutines: GCC 12 destroys a capturing
// lambda written inside a co_await expression twice.
QCoro::Task<std::optional<int>> PaceProfile::wpm(QString languageCode)
{
    return m_queue.run([this, languageCode = std::move(languageCode)] { return wpmNow(languageCode); });
}

QCoro::Task<> PaceProfile::record(int wpm, QString languageCode)
{
    return m_queue.run([this, wpm, languageCode = std::move(languageCode)] { recordNow(wpm, languageCode); });
}

QString PaceProfile::languageKey(const QString& languageCode)
{
    return TextUnits::leftGraphemes(languageCode, 2).toString().toLower();
}

// Reads the file while nothing is known, so a missing or empty file is tried again next time.
void PaceProfile::load()
{
    if (!m_paces.isEmpty())
        return;
    const SafeFile::ReadResult read = SafeFile::read(m_path);
    if (!read.ok())
        return;
    if (std::optional<QMap<QString, int>> paces = decode(read.data))
        m_paces = *paces;
    else
        qCWarning(lcFiles) << m_path << "cannot be decoded; no learned pace is read from it";
}

std::optional<int> PaceProfile::wpmNow(const QString& languageCode)
{
    load();
    const auto it = m_paces.constFind(languageKey(languageCode));
    if (it == m_paces.cend())
        return std::nullopt;
    return *it;
}

void PaceProfile::recordNow(int wpm, const QString& languageCode)
{
    load();
    if (wpm < minimumWPM || wpm > maximumWPM)
        return;
    const QString key = languageKey(languageCode);
    m_paces.insert(key, wpm);
    m_unsaved.insert(key);
    persist();
}

// Other profiles write the same file: under the lock, start from what the file holds now and
// change only the languages recorded here. On failure the paces stay in memory and are written
// with the next accepted pace.
void PaceProfile::persist()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    AppPaths::ensureDir(folder);
    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lock.tryLock(lockTimeoutMs)) {
        qCWarning(lcFiles) << "cannot lock" << m_path << "for writing; the pace is kept in memory";
        return;
    }

    QMap<QString, int> onDisk;
    const SafeFile::ReadResult read = SafeFile::read(m_path);
    switch (read.status) {
    case SafeFile::ReadResult::Status::Missing:
        break;
    case SafeFile::ReadResult::Status::Unreadable:
        qCWarning(lcFiles) << m_path << "exists but cannot be read; it is not written over";
        return;
    case SafeFile::ReadResult::Status::Ok:
        if (std::optional<QMap<QString, int>> paces = decode(read.data)) {
            onDisk = *paces;
        } else if (SafeFile::moveAside(m_path).isEmpty()) {
            qCWarning(lcFiles) << m_path << "cannot be decoded or moved aside; it is not written over";
            return;
        }
        break;
    }

    for (const QString& key : std::as_const(m_unsaved))
        onDisk.insert(key, m_paces.value(key));
    if (!SafeFile::write(m_path, encode(onDisk)))
        return;
    m_unsaved.clear();
    m_paces = onDisk;
}

} // namespace velmora
