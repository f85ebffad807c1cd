#pragma once

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace velmora {

// The creator's approval of an action the AI asks for: deleting a talk, publishing a film. A tool
// that would do either hands the action here instead of doing it; the first call answers with a
// preview and the hash of what it shows, and the action runs only once the creator approved
// exactly that, in the chat or in the application. The AI link's controller implements it.
class ActionApproval {
public:
    // Carries the action out on the main thread and gives its result text for the AI.
    using Perform = std::function<QCoro::Task<QString>()>;

    struct Request {
        // A short Swedish headline, shown to the creator and given to the AI as "action".
        QString title;
        // The English description of exactly what will happen, for the AI to show the creator.
        QString detail;
        // The Swedish explanation of the same, shown in the application.
        QString appDetail;
        // One canonical text of everything the action depends on: a change of any of it changes
        // the hash, so an approval of an older preview does not carry over.
        QString content;
        // The tool call's arguments as the AI sent them ("confirmed", "content_hash").
        QJsonObject arguments;
        Perform perform;
    };

    virtual ~ActionApproval() = default;

    // The tool result the calling tool answers with unchanged: the preview that asks for approval,
    // a refusal, or the action's result text once it ran.
    virtual QCoro::Task<QJsonObject> confirm(Request request) = 0;
};

} // namespace velmora
