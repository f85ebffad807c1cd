#include "PrompterCore/speech/SpeechEngineLabel.h"

#include "platform/pocketsphinx/PocketSphinxRecognizer.h"

namespace velmora {

QString SpeechEngineLabel::classicRecognizer()
{
    return QString::fromLatin1(PocketSphinxRecognizer::name);
}

} // namespace velmora
