#pragma once

#include "PrompterCore/speech/SpeechSession.h"
#include "app/shell/SpeechWiring.h"
#include "platform/pocketsphinx/PocketSphinxRecognizer.h"
#include "tests/PrompterCore/speech/SpeechAudioFixture.h"

#include "support/TempDir.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

// A reader followed end to end: the fixture script spoken by espeak-ng (American English, 150
// words a minute), and what a speech session made of it.
namespace velmora::test::speech {

inline QString readingPath()
{
    return QStringLiteral(VELMORA_FIXTURES_DIR "/speech/harbour-walk.txt");
}

inline QString readingText()
{
    return QString::fromUtf8(readAll(readingPath())).trimmed();
}

// The text file at `path` spoken by espeak-ng as 16 kHz mono 16-bit speech; nothing, with `error`
// set, when a tool failed.
inline std::optional<QAudioBuffer> spokenFile(const QString& path, QString* error)
{
    QTemporaryDir dir;
    const QString spoken = dir.filePath(QStringLiteral("espeak.wav"));
    const QString converted = dir.filePath(QStringLiteral("reading.wav"));
    const QStringList voice { QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"),
        QStringLiteral("150") };
    const QStringList format { QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
        QStringLiteral("-b"), QStringLiteral("16") };
    if (!run(QStringLiteral("espeak-ng"),
            voice + QStringList { QStringLiteral("-w"), spoken, QStringLiteral("-f"), path }, error)
        || !sox(QStringList { spoken } + format + QStringList { converted }, error))
        return std::nullopt;
    return WavFile::read(converted, error);
}

// The script as 16 kHz mono 16-bit speech; nothing, with `error` set, when a tool failed.
inline std::optional<QAudioBuffer> spokenReading(QString* error)
{
    return spokenFile(readingPath(), error);
}

// What the application listens with, on the installed models; `recognizer` is the last
// recogniser a back end made, for the test to wait on.
inline SpeechSession::Backends wiredBackends(
    PocketSphinxRecognizer*& recognizer, const PocketSphinxRecognizer::Tuning& tuning = {})
{
    SpeechSession::Backends backends = SpeechWiring::backends(SpeechModelInventory::installed(), tuning);
    const auto noting = [&recognizer](RecognizerRun::RecognizerFactory make) {
        return [&recognizer, make](const QLocale& locale) {
            std::unique_ptr<SpeechRecognizer> created = make(locale);
            recognizer = dynamic_cast<PocketSphinxRecognizer*>(created.get());
            return created;
        };
    };
    backends.transcriberRecognizers = noting(backends.transcriberRecognizers);
    backends.classicRecognizers = noting(backends.classicRecognizers);
    return backends;
}

// The committed states a session reported, the words it heard and the failures.
struct FollowedReading {
    std::vector<qsizetype> committed;
    QStringList heard;
    QStringList errors;
    std::function<void(qsizetype)> onCommitted;

    void listenTo(ListeningSession& session)
    {
        QObject::connect(&session, &ListeningSession::stateReported, [this](const FollowState& state, bool isPreview) {
            if (isPreview)
                return;
            committed.push_back(state.tokenIndex);
            if (onCommitted)
                onCommitted(state.tokenIndex);
        });
        QObject::connect(&session, &ListeningSession::wordsHeard, [this](const QStringList& words) { heard += words; });
        QObject::connect(
            &session, &ListeningSession::failed, [this](const QString& message) { errors.append(message); });
    }

    qsizetype furthest() const
    {
        return committed.empty() ? -1 : *std::max_element(committed.begin(), committed.end());
    }
    // The largest step back behind the furthest token committed before it.
    qsizetype largestFallBack() const
    {
        qsizetype furthestSoFar = -1;
        qsizetype largest = 0;
        for (const qsizetype index : committed) {
            largest = std::max(largest, furthestSoFar - index);
            furthestSoFar = std::max(furthestSoFar, index);
        }
        return largest;
    }
};

// Prints how far the reading was followed and how well it was heard.
inline void printSummary(const FollowedReading& reading, const TokenizedScript& script)
{
    std::printf("followed to token %lld of %lld in %zu committed states, largest fall-back %lld; "
                "word error rate %.1f %%\n",
        static_cast<long long>(reading.furthest() + 1), static_cast<long long>(script.size()), reading.committed.size(),
        static_cast<long long>(reading.largestFallBack()),
        100 * wordErrorRate(normalizedWords(script.text()), reading.heard));
}

// Hands the session what the recogniser has decoded until nothing is left to decode.
inline void drain(PocketSphinxRecognizer& recognizer)
{
    do {
        recognizer.waitForIdle();
        for (int i = 0; i < 4; ++i)
            QCoreApplication::sendPostedEvents();
    } while (!recognizer.isIdle());
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
}

} // namespace velmora::test::speech
