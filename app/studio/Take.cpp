/*
 * Gives undated takes one fixed, valid date earlier than any real recording's.
 */
#include "app/studio/Take.h"

#include <QTimeZone>

namespace velmora {

QDateTime Take::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

} // namespace velmora
