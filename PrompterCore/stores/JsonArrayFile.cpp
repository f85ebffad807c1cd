/*
 * Turns one file's bytes into a JSON array and back through SafeFile, holding only the path
 * between calls. Reading never alters the file: the failure kind tells the caller whether to seed,
 * move the file aside or leave it alone.
 */
#include "PrompterCore/stores/JsonArrayFile.h"

#include "platform/logging/Logging.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace velmora {

JsonArrayFile::JsonArrayFile(QString path)
    : m_path(std::move(path))
{
}

FileResult<QJsonArray> JsonArrayFile::read() const
{
    FileResult<QByteArray> file = SafeFile::read(m_path);
    // Keeps SafeFile's failure kind, since JsonArrayStore seeds a missing file but must not
    // overwrite an unreadable one.
    if (!file)
        return file.forward<QJsonArray>();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.value(), &parseError);
    // A zero-byte file ends here as Undecodable, whereas "[]" succeeds as an empty array.
    if (parseError.error != QJsonParseError::NoError)
        return FileResult<QJsonArray>::failure(FileFailure::Undecodable,
            QStringLiteral("The data is not valid JSON: %1 at offset %2.")
                .arg(parseError.errorString())
                .arg(parseError.offset));
    if (!document.isArray())
        return FileResult<QJsonArray>::failure(
            FileFailure::Undecodable, QStringLiteral("Expected to decode an array but found an object instead."));
    return document.array();
}

// `reason` goes only to the log.
FileResult<QString> JsonArrayFile::moveAside(const QString& reason)
{
    qCWarning(lcFiles) << m_path << "cannot be decoded:" << reason;
    return SafeFile::moveAside(m_path);
}

FileResult<void> JsonArrayFile::write(const QJsonArray& array)
{
    // QJsonObject keeps its keys sorted, so every object is written with sorted keys.
    return SafeFile::write(m_path, QJsonDocument(array).toJson(QJsonDocument::Indented));
}

} // namespace velmora
