/*
 * Picks the text for an inspection failure from the language table by kind, and leaves the one
 * system kind without a text.
 */
#include "app/platform/CorvaneArtifactError.h"

#include "app/platform/CorvaneL10n.h"

namespace velmora {

QString describe(CorvaneArtifactError error, const QString& language)
{
    switch (error) {
    case CorvaneArtifactError::UnreadableFile:
        return CorvaneL10n::t(QStringLiteral("corvane.error.unreadable_file"), language);
    case CorvaneArtifactError::EmptyFile:
        return CorvaneL10n::t(QStringLiteral("corvane.error.empty_file"), language);
    case CorvaneArtifactError::UnsupportedContentType:
        return CorvaneL10n::t(QStringLiteral("corvane.error.unsupported_type"), language);
    case CorvaneArtifactError::FileSystem:
        break;
    }
    // FileSystem ends here, as would a value outside the enum. Without a default label a compiler
    // can warn about an unhandled new kind.
    return {};
}

} // namespace velmora
