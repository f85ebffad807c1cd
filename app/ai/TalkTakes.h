#pragma once

#include <QJsonArray>

#include <QCoro/QCoroTask>

namespace velmora {

struct Talk;

// What the talk listing of the AI tools uses of the recorded takes: how many a talk has. The film
// maker implements it; without one every talk lists no takes.
class TalkTakes {
public:
    virtual ~TalkTakes() = default;

    // The number of takes recorded of `talk`; 0 when none can be found.
    virtual QCoro::Task<int> count(const Talk& talk) = 0;
    // The take entries of `talk` the AI is shown, newest first; none unless the film maker lists
    // them.
    virtual QCoro::Task<QJsonArray> entries(const Talk&) { co_return QJsonArray(); }
};

} // namespace velmora
