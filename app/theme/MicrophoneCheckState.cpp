/*
 * Turns a state into its Swedish source text or the installed translation of it, looked up under
 * the context "MicrophoneCheckState", which the translation files have to use as well.
 */
#include "app/theme/MicrophoneCheckState.h"

#include <QCoreApplication>

namespace velmora {

QString label(MicrophoneCheckState state)
{
    switch (state) {
    case MicrophoneCheckState::Waiting:
        return QCoreApplication::translate("MicrophoneCheckState", "Säg något för att testa");
    case MicrophoneCheckState::Low:
        return QCoreApplication::translate("MicrophoneCheckState", "Svag signal");
    case MicrophoneCheckState::Ready:
        return QCoreApplication::translate("MicrophoneCheckState", "Mikrofon klar");
    case MicrophoneCheckState::TooLoud:
        return QCoreApplication::translate("MicrophoneCheckState", "Sänk nivån");
    }
    // A value outside the enumerators yields a null string.
    return {};
}

} // namespace velmora
