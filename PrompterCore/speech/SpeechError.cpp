#include "PrompterCore/speech/SpeechError.h"

#include <QCoreApplication>

namespace velmora {

QString SpeechError::localizedDescription() const
{
    switch (m_kind) {
    case Kind::UnsupportedLocale:
        return QCoreApplication::translate("SpeechError", "Taligenkänning stöds inte för %1").arg(m_identifier);
    case Kind::ModelUnavailable:
        return QCoreApplication::translate("SpeechError", "Språkmodellen för %1 kunde inte laddas ner")
            .arg(m_identifier);
    case Kind::AudioFormat:
        return QCoreApplication::translate("SpeechError", "Kunde inte konfigurera ljudformatet");
    case Kind::NoAudio:
        return QCoreApplication::translate("SpeechError", "Inget ljud når taligenkänningen — kontrollera mikrofonen");
    }
    return {};
}

} // namespace velmora
