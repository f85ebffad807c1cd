/*
 * A range of 0 to 0 puts QProgressBar in its busy state.
 */
#include "app/theme/BusyIndicator.h"

namespace velmora {

BusyIndicator::BusyIndicator(QWidget* parent)
    : QProgressBar(parent)
{
    setRange(0, 0);
    setTextVisible(false);
    setFixedSize(48, 8);
}

} // namespace velmora
