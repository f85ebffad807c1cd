#pragma once

#include "app/platform/CorvaneError.h"
#include "app/platform/CorvanePublishRequest.h"
#include "app/platform/CorvanePublishStream.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace velmora {

// What the account needs of the publisher that runs its uploads.
class CorvanePublisherLink {
public:
    virtual ~CorvanePublisherLink() = default;

    // Starts the publication at once; the stream reports its progress and its end.
    virtual std::unique_ptr<CorvanePublishStream> publish(const CorvanePublishRequest& request) = 0;
    // Stops the running transfer (its export is cancelled on the platform): true when one was
    // stopped, false when none ran or it could not be stopped.
    virtual QCoro::Task<bool> cancel() = 0;
};

} // namespace velmora
