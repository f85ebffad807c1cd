/*
 * Finds speech models by looking through folders on disk. models() passes the subfolders of each
 * root to modelIn(), which decides whether a folder holds a usable model, and find() chooses from
 * that list in two passes. Nothing is cached, so a model added while the program runs turns up at
 * the next call, and each call costs a scan.
 */
#include "platform/speech/SpeechModelInventory.h"

#include "platform/paths/AppPaths.h"

#include <QDir>
#include <QFileInfo>

namespace velmora {

namespace {

// The order of the patterns outweighs the order of the names: with "*.lm.bin" before "*.lm",
// "z.lm.bin" is chosen over "a.lm". Empty when nothing fits.
QString firstFile(const QDir& dir, const QStringList& patterns)
{
    for (const QString& pattern : patterns) {
        for (const QFileInfo& info : dir.entryInfoList({ pattern }, QDir::Files | QDir::Readable, QDir::Name)) {
            if (!info.fileName().contains(QLatin1String("-phone")))
                return info.absoluteFilePath();
        }
    }
    return {};
}

// "en_US", "en-us" and "EN-US" are the same identifier.
QString identifierKey(const QString& name)
{
    return name.toLower().replace(u'_', u'-');
}

// "en-us" gives "en", and "sv" gives "sv".
QString languageOf(const QString& key)
{
    return key.section(u'-', 0, 0);
}

} // namespace

SpeechModelInventory::SpeechModelInventory(QStringList roots)
    : m_roots(std::move(roots))
{
}

SpeechModelInventory SpeechModelInventory::installed()
{
    return SpeechModelInventory(defaultRoots());
}

QStringList SpeechModelInventory::defaultRoots()
{
    return { AppPaths::dataDir(QStringLiteral("models")), QStringLiteral(VELMORA_PS_MODELDIR) };
}

std::optional<SpeechModelInventory::Model> SpeechModelInventory::modelIn(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return std::nullopt;
    Model model;
    model.locale = dir.dirName();
    // An "mdef" in the folder itself wins over one in a subfolder.
    if (QFileInfo(dir.filePath(QStringLiteral("mdef"))).isFile()) {
        model.acousticModel = dir.absolutePath();
    } else {
        // Sorting by name keeps the choice the same from run to run when several subfolders
        // qualify.
        for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (QFileInfo(QDir(sub.absoluteFilePath()).filePath(QStringLiteral("mdef"))).isFile()) {
                model.acousticModel = sub.absoluteFilePath();
                break;
            }
        }
    }
    model.dictionary = firstFile(dir, { QStringLiteral("*.dict") });
    model.languageModel
        = firstFile(dir, { QStringLiteral("*.lm.bin"), QStringLiteral("*.lm"), QStringLiteral("*.arpa") });
    // The language model is not required here; its path just stays empty.
    if (model.acousticModel.isEmpty() || model.dictionary.isEmpty())
        return std::nullopt;
    return model;
}

QList<SpeechModelInventory::Model> SpeechModelInventory::models() const
{
    QList<Model> out;
    for (const QString& root : m_roots) {
        // A root that does not exist lists no entries and so adds no models.
        const QDir dir(root);
        for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (auto model = modelIn(sub.absoluteFilePath()))
                out.append(*model);
        }
    }
    return out;
}

std::optional<SpeechModelInventory::Model> SpeechModelInventory::find(const QLocale& locale) const
{
    const QString wanted = identifierKey(locale.name());
    const QString language = languageOf(wanted);
    // The C locale names no language, yet its name "C" would otherwise be searched for as "c".
    if (language.isEmpty() || locale.language() == QLocale::C)
        return std::nullopt;
    const QList<Model> all = models();
    for (const Model& model : all) {
        if (identifierKey(model.locale) == wanted)
            return model;
    }
    // Runs only after the whole list was tried for the exact name, so "en-us" in the second root
    // beats "en-gb" in the first. Among models of the same language the earliest in search order
    // wins.
    for (const Model& model : all) {
        if (languageOf(identifierKey(model.locale)) == language)
            return model;
    }
    return std::nullopt;
}

} // namespace velmora
