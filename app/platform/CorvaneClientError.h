#pragma once

#include "platform/foundation/NamedCases.h"
#include "platform/foundation/Result.h"

#include <QString>

#include <optional>

namespace velmora {

// The one error of the course platform client: the API client, the credential manager and the
// uploader make it; the account and publishing show its description. A case and the values it
// carries; two errors are equal when both are.
//
// Most cases describe themselves with a text of CorvaneL10n in the language asked for. Api,
// ServerBusy and ExportFailed carry a finished text instead (the server's own message, or a
// text of the table), chosen with its language when the error was made.
class CorvaneClientError {
public:
    enum class Kind {
        UnsupportedContract, // text(): the contract version the server announced
        Api, // status(), code(), message()
        ServerBusy, // status(), code(), message(), retryAfter()
        ExportFailed, // code(), message(), retryable()
        InvalidServerChunkSize, // number(): the chunk size the server asked for
        IncompleteReadyResult, // text(): the destination kind's wire name
        OauthRateLimited, // retryAfter(), when the server gave one
        FileTooLarge, // number(): the largest film the destination takes, in bytes
        InvalidSubtitles, // text(): what is wrong with the WebVTT text
        HandoffStillPaused, // text(): the server's message, or the generic paused text
        Offline,
        Cancelled,
        InvalidResponse,
        Unauthorized,
        InvalidGrant,
        LocalFileChanged,
        OauthRequestTooLarge,
        ExportQuotaExceeded,
        RequestTooLarge,
        SubtitlesTooLarge,
        SubtitlesNotAllowed,
        SubtitlesWithAutoTranscribe,
        BlankLessonTitle,
        StillTranscoding,
    };

    static CorvaneClientError unsupportedContract(const QString& version);
    static CorvaneClientError api(int status, const QString& code, const QString& message);
    static CorvaneClientError serverBusy(int status, const QString& code, const QString& message, qint64 retryAfter);
    static CorvaneClientError exportFailed(const QString& code, const QString& message, bool retryable);
    static CorvaneClientError invalidServerChunkSize(qint64 chunkSize);
    static CorvaneClientError incompleteReadyResult(const QString& destinationKind);
    // A negative delay counts as none: nobody is asked to wait "about -1 seconds".
    static CorvaneClientError oauthRateLimited(std::optional<qint64> retryAfter);
    static CorvaneClientError fileTooLarge(qint64 limitBytes);
    static CorvaneClientError invalidSubtitles(const QString& reason);
    static CorvaneClientError handoffStillPaused(const QString& message);
    static CorvaneClientError offline();
    static CorvaneClientError cancelled();
    static CorvaneClientError invalidResponse();
    static CorvaneClientError unauthorized();
    static CorvaneClientError invalidGrant();
    static CorvaneClientError localFileChanged();
    static CorvaneClientError oauthRequestTooLarge();
    static CorvaneClientError exportQuotaExceeded();
    static CorvaneClientError requestTooLarge();
    static CorvaneClientError subtitlesTooLarge();
    static CorvaneClientError subtitlesNotAllowed();
    static CorvaneClientError subtitlesWithAutoTranscribe();
    static CorvaneClientError blankLessonTitle();
    static CorvaneClientError stillTranscoding();

    Kind kind() const { return m_kind; }
    // The values of the cases that carry them (see Kind); 0, empty or none for the others.
    int status() const { return m_status; }
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    const QString& text() const { return m_text; }
    qint64 number() const { return m_number; }
    std::optional<qint64> retryAfter() const { return m_retryAfter; }
    bool retryable() const { return m_retryable; }

    // What the user reads, in CorvaneLanguage::current() (made now, never cached).
    QString description() const;
    QString description(const QString& language) const;

    // The error as a failure of the client's results: the error itself as the kind, its
    // description now as the user's text, `detail` for the log.
    Failure<CorvaneClientError> failure(const QString& detail = {}) const;

    friend bool operator==(const CorvaneClientError&, const CorvaneClientError&) = default;

private:
    explicit CorvaneClientError(Kind kind);

    Kind m_kind;
    int m_status = 0;
    QString m_code;
    QString m_message;
    QString m_text;
    qint64 m_number = 0;
    std::optional<qint64> m_retryAfter;
    bool m_retryable = false;
};

// What the client's operations answer: a value, or a failure whose kind is the client error.
template<typename T> using CorvaneResult = Result<T, CorvaneClientError>;

template<> struct CaseNames<CorvaneClientError::Kind> {
    static const NamedCases<CorvaneClientError::Kind, 24>& cases();
};

} // namespace velmora
