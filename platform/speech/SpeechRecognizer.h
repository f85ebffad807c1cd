#pragma once

#include "platform/speech/RecognitionTask.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// A speech recogniser for one language, the narrow interface the recogniser back end is written
// against. It recognises one segment of speech per task; a task reports a growing, revisable
// transcription and ends with a final one or an error.
class SpeechRecognizer {
public:
    struct Request {
        // Words and phrases the speaker is expected to say.
        QStringList contextualStrings;
        // Short phrases the speaker may say between them to give a command; they are Swedish,
        // whatever the recogniser's language.
        QStringList commandPhrases;
        bool partialResults = true;
        // For the first task of a listening run: the words of the script just before where the
        // speaker begins (none at the script's start). Unset for the tasks after it, which go on
        // from what was heard.
        std::optional<QStringList> spokenBefore;
        bool requiresOnDeviceRecognition = false;
    };
    // Called on the recogniser's thread; must return quickly.
    using ResultHandler = std::function<void(const RecognitionTask::Result&)>;

    virtual ~SpeechRecognizer() = default;

    // The engine's name as the user may see it ("PocketSphinx").
    virtual QString engineName() const = 0;
    // Whether requests may demand recognition on this machine rather than on a server.
    virtual bool supportsOnDeviceRecognition() const = 0;
    // Gets ready to recognise with `contextualStrings` and `commandPhrases` (building what that
    // needs off the calling thread); the reason when it cannot.
    virtual QCoro::Task<std::optional<QString>> prepare(QStringList contextualStrings, QStringList commandPhrases) = 0;
    // Starts a task for `request`; results go to `handler` until the task ends or is cancelled.
    virtual std::shared_ptr<RecognitionTask> startTask(const Request& request, ResultHandler handler) = 0;
};

} // namespace velmora
