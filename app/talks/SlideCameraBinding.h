#pragma once

#include "PrompterCore/documents/CameraLayout.h"

#include <QObject>

#include <functional>
#include <optional>

namespace velmora {

// Two-way access to one slide's own camera layout inside a talk that someone else owns (the
// editor's talk): reading and writing go through the owner's functions, and `changed` tells the
// views that show it. None means the slide follows the talk's layout.
class SlideCameraBinding : public QObject {
    Q_OBJECT

public:
    using Read = std::function<std::optional<CameraLayout>()>;
    using Write = std::function<void(const std::optional<CameraLayout>&)>;

    SlideCameraBinding(Read read, Write write, QObject* parent = nullptr);

    std::optional<CameraLayout> value() const;
    // Writes `layout` through the owner and tells the views.
    void setValue(const std::optional<CameraLayout>& layout);
    // The owner changed the value itself.
    void refresh() { emit changed(); }

signals:
    void changed();

private:
    Read m_read;
    Write m_write;
};

} // namespace velmora
