#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace velmora {

class TalkLibrary;

// What the AI tools use of publishing: its two tools and the state of its job. The publishing
// area implements it; without one the tool list ends with the talk tools and get_status has no
// publishing part.
class PublishingTools {
public:
    virtual ~PublishingTools() = default;

    // The definitions of the publishing tools, in catalogue order, given the "talk_id" schema.
    virtual QJsonArray definitions(const QJsonObject& talkID) const = 0;
    // The complete tool result for one of its tools; none for every other name. Never fails:
    // its tools answer failures as error results.
    virtual QCoro::Task<std::optional<QJsonObject>> call(QString name, QJsonObject arguments, TalkLibrary& library) = 0;
    // True while a publication runs (a job exists that has not finished).
    virtual bool isPublishing() const = 0;
    // The summary of the running or last job; none before the first.
    virtual std::optional<QJsonObject> activeSummary() const = 0;
};

} // namespace velmora
