/*
 * Derives folder and file names for takes from titles and start times. A title passes through
 * slug() to become a folder under the library folder, and newTakeFileName() then picks a stem that
 * no file in that folder uses. Apart from the one-time move of the older library folder, the disk
 * is only read.
 */
#include "PrompterCore/takes/TakeFolders.h"

#include "PrompterCore/text/TextUnits.h"

#include <QDir>
#include <QFileInfo>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace velmora {

namespace {

// A dangling link counts as present, since its name is occupied although exists() says no.
bool existsAt(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The numeric type is wider than decimal digits: characters such as "²" and "½" are kept too.
bool isLetterOrNumber(UChar32 c)
{
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Whether `name` (NFC) is a file of the take stem `stem`: the stem itself, the stem with an
// extension, or the stem with a suffix that is not another take's number ("-stående", "-scen").
bool belongsTo(const QString& name, const QString& stem)
{
    if (!name.startsWith(stem))
        return false;
    if (name.size() == stem.size())
        return true;
    const QChar after = name.at(stem.size());
    if (after == u'.')
        return true;
    return after == u'-' && (name.size() == stem.size() + 1 || !name.at(stem.size() + 1).isDigit());
}

} // namespace

QString TakeFolders::libraryFolder(const QString& moviesDir)
{
    // An existing folder under the current name wins, and the older one is then left where it is.
    const QString current = moviesDir + QStringLiteral("/Velmora");
    if (existsAt(current))
        return current;
    const QString older = moviesDir + QStringLiteral("/Tindrel");
    if (existsAt(older))
        QDir().rename(older, current);
    return current;
}

QString TakeFolders::slug(const QString& title)
{
    // Composing first gives "å" and "a" with a combining ring the same slug, hence the same
    // folder. Lowering by the root locale keeps the result independent of the user's language.
    const QString composed = TextUnits::nfc(title);
    icu::UnicodeString lower(reinterpret_cast<const UChar*>(composed.utf16()), int32_t(composed.size()));
    lower.toLower(icu::Locale::getRoot());

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    QString result;
    int bytes = 0;
    if (U_SUCCESS(status)) {
        characters->setText(lower);
        int32_t start = characters->first();
        // "Tal: Åre 2!" becomes "tal-åre-2-": the colon gives a "-", the space after it adds
        // nothing, and the last "-" stays. A cluster is judged by its first code point, so
        // combining marks follow their letter.
        for (int32_t end = characters->next(); end != icu::BreakIterator::DONE; start = end, end = characters->next()) {
            QString piece;
            if (isLetterOrNumber(lower.char32At(start)))
                piece = QString(reinterpret_cast<const QChar*>(lower.getBuffer() + start), end - start);
            else if (!result.endsWith(u'-'))
                piece = QStringLiteral("-");
            const int pieceBytes = int(piece.toUtf8().size());
            // Counted in UTF-8 bytes, so at 199 bytes an "å" (two bytes) no longer fits. The loop
            // stops there instead of skipping on to a shorter character.
            if (bytes + pieceBytes > maximumSlugBytes)
                break;
            result += piece;
            bytes += pieceBytes;
        }
    }
    return result.isEmpty() ? QStringLiteral("manus") : result;
}

QString TakeFolders::takesDirectory(const QString& libraryFolder, const QString& title)
{
    return libraryFolder + QLatin1Char('/') + slug(title);
}

QString TakeFolders::newTakeFileName(const QString& folder, const QDateTime& start)
{
    const QString base = QStringLiteral("tagning-") + start.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QStringList names;
    // Hidden and system entries are listed as well, so side files of those kinds and broken links
    // also block a stem. A missing folder lists nothing, and the plain stem is used.
    for (const QString& name :
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        names << TextUnits::nfc(name);
    QString stem = base;
    // With base.mov and base-2.txt present, the plain stem and "-2" are both taken and the answer
    // is base-3.mov.
    for (int number = 2;; ++number) {
        const bool taken
            = std::any_of(names.cbegin(), names.cend(), [&](const QString& name) { return belongsTo(name, stem); });
        if (!taken)
            return stem + QStringLiteral(".mov");
        stem = base + QLatin1Char('-') + QString::number(number);
    }
}

} // namespace velmora
