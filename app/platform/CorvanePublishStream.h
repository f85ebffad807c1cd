#pragma once

#include "app/platform/CorvaneError.h"

#include <QObject>

#include <optional>

namespace velmora {

// The progress of one running publication, made by the publisher: its progress signals (of the
// publisher's own stream type), then exactly one finished(), with the error it failed with or
// none. Destroying the stream stops the work behind it. Main thread only.
class CorvanePublishStream : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isFinished() const { return m_finished; }

signals:
    void finished(const std::optional<velmora::CorvaneError>& error);

protected:
    // Emits finished() the first time; later calls do nothing.
    void finish(const std::optional<CorvaneError>& error)
    {
        if (m_finished)
            return;
        m_finished = true;
        emit finished(error);
    }

private:
    bool m_finished = false;
};

} // namespace velmora
