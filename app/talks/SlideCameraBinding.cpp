/*
 * Keeps no layout itself; setValue() writes before it signals, so a listener that calls value()
 * reads through after the write.
 */
#include "app/talks/SlideCameraBinding.h"

namespace velmora {

SlideCameraBinding::SlideCameraBinding(Read read, Write write, QObject* parent)
    : QObject(parent)
    , m_read(std::move(read))
    , m_write(std::move(write))
{
}

std::optional<CameraLayout> SlideCameraBinding::value() const
{
    return m_read ? m_read() : std::nullopt;
}

void SlideCameraBinding::setValue(const std::optional<CameraLayout>& layout)
{
    if (m_write)
        m_write(layout);
    emit changed();
}

} // namespace velmora
