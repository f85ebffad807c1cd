#pragma once

#include <QObject>

namespace velmora {

// Assigns an observed value and emits its NOTIFY signal, only on a real change; true when the
// value changed. The prompter's observable objects set every property through this.
template<typename Object, typename T>
bool changeAndNotify(Object* object, T& field, const T& value, void (Object::*notify)())
{
    if (field == value)
        return false;
    field = value;
    emit(object->*notify)();
    return true;
}

} // namespace velmora
