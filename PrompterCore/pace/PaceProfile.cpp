#include "PrompterCore/pace/PaceProfile.h"

#include "PrompterCore/text/TextUnits.h"
#include "platform/files/SafeFile.h"
#include "platform/logging/Logging.h"

#include <QDir>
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

QByteArray encode(const QMap<QString, int>& paces)
{
    QJsonObject object; // keeps its members sorted by name
    for (auto it = paces.begin(); it != paces.end(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

} // namespace

std::optional<QMap<QString, int>> PaceProfile::decode(const QByteArray& data)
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
        if (value < minimumWPM || value > maximumWPM) {
            qCInfo(lcFiles).noquote() << "ignoring the implausible pace" << value << "for" << it.key();
            continue;
        }
        paces.insert(it.key(), int(value));
    }
    return paces;
}

PaceProfile::PaceProfile(const QString& filePath, QObject* parent)
    : FileStore(parent)
    , m_path(filePath)
{
}

PaceProfile::PaceProfile(const QUrl& fileUrl, QObject* parent)
    : PaceProfile(fileUrl.toLocalFile(), parent)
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
    const FileResult<QByteArray> read = SafeFile::read(m_path);
    if (!read)
        return;
    if (std::optional<QMap<QString, int>> paces = decode(read.value()))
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
    const bool changed = m_paces.value(key) != wpm;
    m_paces.insert(key, wpm);
    m_unsaved.insert(key);
    if (changed)
        reportChanged();
    persist();
}

void PaceProfile::persist()
{
    const QString failure = writeFile();
    if (!failure.isEmpty())
        qCWarning(lcFiles).noquote() << failure << "- the pace is kept in memory";
    reportWrite(failure);
}

// Another profile may write the same file: under the lock, start from what the file holds now
// and change only the languages recorded here.
QString PaceProfile::writeFile()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create the folder %1").arg(folder);
    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lock.tryLock(lockTimeoutMs))
        return QStringLiteral("cannot lock %1 for writing").arg(m_path);

    QMap<QString, int> onDisk;
    const FileResult<QByteArray> read = SafeFile::read(m_path);
    if (read) {
        if (std::optional<QMap<QString, int>> paces = decode(read.value())) {
            onDisk = *paces;
        } else if (const FileResult<QString> moved = SafeFile::moveAside(m_path); !moved) {
            return QStringLiteral("%1 cannot be decoded or moved aside; it is not written over").arg(m_path);
        } else {
            reportMovedAside(m_path, moved.value(), QStringLiteral("not an object of whole numbers"));
        }
    } else if (read.failure().kind != FileFailure::Missing) {
        return QStringLiteral("%1; it is not written over").arg(read.detail());
    }

    for (const QString& key : std::as_const(m_unsaved))
        onDisk.insert(key, m_paces.value(key));
    if (const FileResult<void> written = SafeFile::write(m_path, encode(onDisk)); !written)
        return written.detail();
    m_unsaved.clear();
    m_paces = onDisk;
    return {};
}

} // namespace velmora
