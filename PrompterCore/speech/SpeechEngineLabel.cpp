#include "PrompterCore/speech/SpeechEngineLabel.h"

#include <QCoreApplication>

namespace velmora {

QString SpeechEngineLabel::forKind(SpeechEngineKind kind)
{
    // Both back ends run PocketSphinx; the transcriber hears whole utterances.
    const QString engine = QStringLiteral("PocketSphinx");
    if (kind == SpeechEngineKind::sfSpeech)
        return engine;
    return QCoreApplication::translate("SpeechEngineLabel", "%1 · hela yttranden").arg(engine);
}

} // namespace velmora
