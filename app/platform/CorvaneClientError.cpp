/*
 * Builds the client's errors and turns them into the sentence the user reads. A factory sets the
 * kind and then just the values that kind carries. No text is looked up at that point:
 * description() later picks a table key by kind, fills in a stored value where the text has room
 * for one, and returns the given message for three kinds. failure() packs the error with such a
 * text into a result, and the case table gives each kind its name.
 */
#include "app/platform/CorvaneClientError.h"

#include "app/platform/CorvaneL10n.h"
#include "app/platform/CorvaneLanguage.h"

#include <QLocale>

namespace velmora {

namespace {

// A byte count as the user reads it, in units of 1,024 bytes: "1 GB", "1,5 GB" in Swedish,
// "4.66 GB" in English. Zeros that end the fraction are left out.
QString byteCountText(qint64 bytes, const QString& language)
{
    // The locale decides both the decimal sign and the number format, so the search for the sign
    // below must use the same one.
    const QLocale locale(CorvaneL10n::isSwedish(language) ? QLocale::Swedish : QLocale::English);
    // Two decimals are asked for: 5,000,000,000 bytes is 4.6566 units of 1,073,741,824 bytes and
    // reads "4.66 GB".
    QString text = locale.formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
    const qsizetype point = text.indexOf(locale.decimalPoint());
    // A plain byte count has no fraction. Returning here keeps the zeros of "100 bytes", which
    // belong to the number.
    if (point < 0)
        return text;
    // Finds the end of the fraction, since the unit follows it. In "1.50 GB" the point is at 1 and
    // end stops at 4, on the space.
    qsizetype end = point + 1;
    while (end < text.size() && text.at(end).isDigit())
        ++end;
    // Walks back over zeros but not past the point. "1.50 GB" moves keep from 4 to 3, and removing
    // one character gives "1.5 GB".
    qsizetype keep = end;
    while (keep > point + 1 && text.at(keep - 1) == u'0')
        --keep;
    // Nothing is left of the fraction, so the point goes too: in "1.00 GB" keep falls to 2, then
    // to 1, and three characters are removed to give "1 GB".
    if (keep == point + 1)
        keep = point;
    return text.remove(keep, end - keep);
}

} // namespace

// The count 24 is part of the type here, in the table and in the header. A new kind needs a row, a
// higher count in each of these places and a case in description().
const NamedCases<CorvaneClientError::Kind, 24>& CaseNames<CorvaneClientError::Kind>::cases()
{
    using K = CorvaneClientError::Kind;
    // Built on the first call and kept for the life of the program, because callers receive a
    // reference to it.
    static const NamedCases<K, 24> table("CorvaneClientError",
        { {
            { K::UnsupportedContract, "unsupportedContract", nullptr },
            { K::Api, "api", nullptr },
            { K::ServerBusy, "serverBusy", nullptr },
            { K::ExportFailed, "exportFailed", nullptr },
            { K::InvalidServerChunkSize, "invalidServerChunkSize", nullptr },
            { K::IncompleteReadyResult, "incompleteReadyResult", nullptr },
            { K::OauthRateLimited, "oauthRateLimited", nullptr },
            { K::FileTooLarge, "fileTooLarge", nullptr },
            { K::InvalidSubtitles, "invalidSubtitles", nullptr },
            { K::HandoffStillPaused, "handoffStillPaused", nullptr },
            { K::Offline, "offline", nullptr },
            { K::Cancelled, "cancelled", nullptr },
            { K::InvalidResponse, "invalidResponse", nullptr },
            { K::Unauthorized, "unauthorized", nullptr },
            { K::InvalidGrant, "invalidGrant", nullptr },
            { K::LocalFileChanged, "localFileChanged", nullptr },
            { K::OauthRequestTooLarge, "oauthRequestTooLarge", nullptr },
            { K::ExportQuotaExceeded, "exportQuotaExceeded", nullptr },
            { K::RequestTooLarge, "requestTooLarge", nullptr },
            { K::SubtitlesTooLarge, "subtitlesTooLarge", nullptr },
            { K::SubtitlesNotAllowed, "subtitlesNotAllowed", nullptr },
            { K::SubtitlesWithAutoTranscribe, "subtitlesWithAutoTranscribe", nullptr },
            { K::BlankLessonTitle, "blankLessonTitle", nullptr },
            { K::StillTranscoding, "stillTranscoding", nullptr },
        } });
    return table;
}

// The value members keep their defaults from the class. Equality compares them all, so two errors
// of a kind without values are equal.
CorvaneClientError::CorvaneClientError(Kind kind)
    : m_kind(kind)
{
}

CorvaneClientError CorvaneClientError::unsupportedContract(const QString& version)
{
    CorvaneClientError error(Kind::UnsupportedContract);
    // Several kinds share this member for different things, so text() means something only
    // together with kind().
    error.m_text = version;
    return error;
}

// The message must already be fit for the user and in the right language, as description() returns
// it unchanged.
CorvaneClientError CorvaneClientError::api(int status, const QString& code, const QString& message)
{
    CorvaneClientError error(Kind::Api);
    error.m_status = status;
    error.m_code = code;
    error.m_message = message;
    return error;
}

CorvaneClientError CorvaneClientError::serverBusy(
    int status, const QString& code, const QString& message, qint64 retryAfter)
{
    CorvaneClientError error(Kind::ServerBusy);
    error.m_status = status;
    error.m_code = code;
    error.m_message = message;
    // The delay is not part of the description; a caller that wants to wait reads it from
    // retryAfter().
    error.m_retryAfter = retryAfter;
    return error;
}

CorvaneClientError CorvaneClientError::exportFailed(const QString& code, const QString& message, bool retryable)
{
    CorvaneClientError error(Kind::ExportFailed);
    error.m_code = code;
    error.m_message = message;
    error.m_retryable = retryable;
    return error;
}

CorvaneClientError CorvaneClientError::invalidServerChunkSize(qint64 chunkSize)
{
    CorvaneClientError error(Kind::InvalidServerChunkSize);
    // The text for this kind does not show the number, but number() gives it and two errors with
    // different sizes are unequal.
    error.m_number = chunkSize;
    return error;
}

CorvaneClientError CorvaneClientError::incompleteReadyResult(const QString& destinationKind)
{
    CorvaneClientError error(Kind::IncompleteReadyResult);
    error.m_text = destinationKind;
    return error;
}

CorvaneClientError CorvaneClientError::oauthRateLimited(std::optional<qint64> retryAfter)
{
    CorvaneClientError error(Kind::OauthRateLimited);
    // Presence is tested before the value is read. A delay of 0 is kept and -1 is dropped, which
    // selects the text without seconds.
    if (retryAfter && *retryAfter >= 0)
        error.m_retryAfter = retryAfter;
    return error;
}

CorvaneClientError CorvaneClientError::fileTooLarge(qint64 limitBytes)
{
    CorvaneClientError error(Kind::FileTooLarge);
    // Kept as raw bytes and formatted only in description(), because the decimal sign depends on
    // the language asked for.
    error.m_number = limitBytes;
    return error;
}

CorvaneClientError CorvaneClientError::invalidSubtitles(const QString& reason)
{
    CorvaneClientError error(Kind::InvalidSubtitles);
    error.m_text = reason;
    return error;
}

CorvaneClientError CorvaneClientError::handoffStillPaused(const QString& message)
{
    CorvaneClientError error(Kind::HandoffStillPaused);
    error.m_text = message;
    return error;
}

CorvaneClientError CorvaneClientError::offline()
{
    return CorvaneClientError(Kind::Offline);
}

CorvaneClientError CorvaneClientError::cancelled()
{
    return CorvaneClientError(Kind::Cancelled);
}

CorvaneClientError CorvaneClientError::invalidResponse()
{
    return CorvaneClientError(Kind::InvalidResponse);
}

CorvaneClientError CorvaneClientError::unauthorized()
{
    return CorvaneClientError(Kind::Unauthorized);
}

CorvaneClientError CorvaneClientError::invalidGrant()
{
    return CorvaneClientError(Kind::InvalidGrant);
}

CorvaneClientError CorvaneClientError::localFileChanged()
{
    return CorvaneClientError(Kind::LocalFileChanged);
}

CorvaneClientError CorvaneClientError::oauthRequestTooLarge()
{
    return CorvaneClientError(Kind::OauthRequestTooLarge);
}

CorvaneClientError CorvaneClientError::exportQuotaExceeded()
{
    return CorvaneClientError(Kind::ExportQuotaExceeded);
}

CorvaneClientError CorvaneClientError::requestTooLarge()
{
    return CorvaneClientError(Kind::RequestTooLarge);
}

CorvaneClientError CorvaneClientError::subtitlesTooLarge()
{
    return CorvaneClientError(Kind::SubtitlesTooLarge);
}

CorvaneClientError CorvaneClientError::subtitlesNotAllowed()
{
    return CorvaneClientError(Kind::SubtitlesNotAllowed);
}

CorvaneClientError CorvaneClientError::subtitlesWithAutoTranscribe()
{
    return CorvaneClientError(Kind::SubtitlesWithAutoTranscribe);
}

CorvaneClientError CorvaneClientError::blankLessonTitle()
{
    return CorvaneClientError(Kind::BlankLessonTitle);
}

CorvaneClientError CorvaneClientError::stillTranscoding()
{
    return CorvaneClientError(Kind::StillTranscoding);
}

// The language is looked up on each call, so an error made before a language change still reads in
// the new one, unless it carries a finished message.
QString CorvaneClientError::description() const
{
    return description(CorvaneLanguage::current());
}

QString CorvaneClientError::description(const QString& language) const
{
    // Both helpers hold the language by reference, which is fine as they do not outlive this call.
    const auto text = [&language](const char* key) { return CorvaneL10n::t(QLatin1String(key), language); };
    const auto filled = [&language](const char* key, const QString& argument) {
        return CorvaneL10n::t(QLatin1String(key), language, argument);
    };
    // There is no default label, so a compiler can point out a kind that was added without a text.
    switch (m_kind) {
    // These ignore the language argument: their message was finished when the error was made.
    case Kind::Api:
    case Kind::ServerBusy:
    case Kind::ExportFailed:
        return m_message;
    case Kind::UnsupportedContract:
        return filled("corvane.error.unsupported_contract", m_text);
    case Kind::InvalidServerChunkSize:
        return text("corvane.error.chunk_size");
    case Kind::IncompleteReadyResult:
        return text("corvane.error.incomplete_ready");
    case Kind::OauthRateLimited:
        // Tests for presence, not for a value above 0: a delay of 0 is shown as "0" in the seconds
        // text.
        return m_retryAfter ? filled("corvane.error.rate_limit_seconds", QString::number(*m_retryAfter))
                            : text("corvane.error.rate_limit");
    case Kind::FileTooLarge:
        return filled("corvane.error.file_too_large", byteCountText(m_number, language));
    case Kind::InvalidSubtitles:
        return filled("corvane.error.subtitles_invalid", m_text);
    case Kind::HandoffStillPaused:
        return filled("corvane.error.still_paused", m_text);
    case Kind::Offline:
        return text("corvane.error.offline");
    case Kind::Cancelled:
        return text("corvane.cancelled");
    case Kind::InvalidResponse:
        return text("corvane.error.invalid_response");
    case Kind::Unauthorized:
        return text("corvane.error.unauthorized");
    case Kind::InvalidGrant:
        return text("corvane.error.invalid_grant");
    case Kind::LocalFileChanged:
        return text("corvane.error.local_file_changed");
    case Kind::OauthRequestTooLarge:
        return text("corvane.error.oauth_too_large");
    case Kind::ExportQuotaExceeded:
        return text("corvane.error.quota");
    case Kind::RequestTooLarge:
        return text("corvane.error.request_too_large");
    case Kind::SubtitlesTooLarge:
        return text("corvane.error.subtitles_too_large");
    case Kind::SubtitlesNotAllowed:
        return text("corvane.error.subtitles_not_allowed");
    case Kind::SubtitlesWithAutoTranscribe:
        return text("corvane.error.subtitles_and_transcribe");
    case Kind::BlankLessonTitle:
        return text("corvane.error.blank_title");
    case Kind::StillTranscoding:
        return text("corvane.error.still_transcoding");
    }
    // Reached only by a value outside the enum, since each kind returns above.
    return text("corvane.error.invalid_response");
}

// The text is fixed in the current language at this moment. The copied error inside can still be
// described again later in another language.
Failure<CorvaneClientError> CorvaneClientError::failure(const QString& detail) const
{
    return { *this, description(), detail };
}

} // namespace velmora
