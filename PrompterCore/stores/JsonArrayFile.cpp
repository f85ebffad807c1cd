#include "PrompterCore/stores/JsonArrayFile.h"

#include "platform/files/SafeFile.h"
#include "platform/logging/Logging.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutexLocker>

namespace velmora {

JsonArrayFile::JsonArrayFile(QString path)
    : m_path(std::move(path))
{
}

JsonArrayFile::ReadResult JsonArrayFile::read() const
{
    using Status = ReadResult::Status;
    ReadResult result;
    const SafeFile::ReadResult file = SafeFile::read(m_path);
    switch (file.status) {
    case SafeFile::ReadResult::Status::Missing:
        result.status = Status::Missing;
        return result;
    case SafeFile::ReadResult::Status::Unreadable:
        result.status = Status::Unreadable;
        result.error = file.error;
        return result;
    case SafeFile::ReadResult::Status::Ok:
        break;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.status = Status::Undecodable;
        result.error = QStringLiteral("The data is not valid JSON: %1 at offset %2.")
                           .arg(parseError.errorString())
                           .arg(parseError.offset);
    } else if (!document.isArray()) {
        result.status = Status::Undecodable;
        result.error = QStringLiteral("Expected to decode an array but found an object instead.");
    } else {
        result.status = Status::Ok;
        result.array = document.array();
    }
    return result;
}

bool JsonArrayFile::moveAside(const QString& reason)
{
    qCWarning(lcFiles) << m_path << "cannot be decoded:" << reason;
    return !SafeFile::moveAside(m_path).isEmpty();
}

bool JsonArrayFile::write(const QJsonArray& array)
{
    // QJsonObject keeps its keys sorted, so every object is written with sorted keys.
    const SafeFile::WriteResult written = SafeFile::write(m_path, QJsonDocument(array).toJson(QJsonDocument::Indented));
    setWriteError(written.error);
    return written.ok;
}

QString JsonArrayFile::readError() const
{
    const QMutexLocker locker(&m_errorMutex);
    return m_readError;
}

void JsonArrayFile::setReadError(const QString& error)
{
    const QMutexLocker locker(&m_errorMutex);
    m_readError = error;
}

QString JsonArrayFile::lastWriteError() const
{
    const QMutexLocker locker(&m_errorMutex);
    return m_writeError;
}

void JsonArrayFile::setWriteError(const QString& error)
{
    const QMutexLocker locker(&m_errorMutex);
    m_writeError = error;
}

} // namespace velmora
