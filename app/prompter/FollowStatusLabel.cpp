/*
 * Picks the status text in a fixed order of precedence: a preparing or failed microphone wins over
 * a pause, a pause over all else, and only then do the listening state, off script and the mode
 * decide.
 */
#include "app/prompter/FollowStatusLabel.h"

#include <QCoreApplication>

namespace velmora {

namespace {

// QT_TRANSLATE_NOOP only marks a literal for extraction; the lookup happens here at run time, so
// both must name the same context.
QString text(const char* source)
{
    return QCoreApplication::translate("velmora::FollowStatusLabel", source);
}

} // namespace

QString followStatusLabel(bool running, PrompterListeningState listening, PromptMode mode, bool isOffScript)
{
    switch (listening) {
    case PrompterListeningState::Preparing:
        return text(QT_TRANSLATE_NOOP("velmora::FollowStatusLabel", "Förbereder mikrofonen"));
    case PrompterListeningState::Failed:
        return text(QT_TRANSLATE_NOOP("velmora::FollowStatusLabel", "Mikrofonen behöver hjälp"));
    default:
        break;
    }
    if (!running)
        return text(QT_TRANSLATE_NOOP("velmora::FollowStatusLabel", "Pausad"));
    const bool hybrid = mode == PromptMode::Hybrid;
    switch (listening) {
    case PrompterListeningState::Listening:
        if (isOffScript)
            return text(QT_TRANSLATE_NOOP("velmora::FollowStatusLabel", "Håller platsen"));
        return hybrid ? text(QT_TRANSLATE_NOOP("velmora::FollowStatusLabel", "Följer mjukt"))
                      : text(QT_TRANSLATE_NOOP("velmora::FollowStatusLabel", "Lyssnar"));
    case PrompterListeningState::Recovering:
        return hybrid ? text(QT_TRANSLATE_NOOP("velmora::FollowStatusLabel", "Fortsätter mjukt · ansluter igen"))
                      : text(QT_TRANSLATE_NOOP("velmora::FollowStatusLabel", "Ansluter igen"));
    default:
        // Playing while not yet listening: a voice mode already reads "Lyssnar", the others show
        // label(mode).
        return usesVoice(mode) ? text(QT_TRANSLATE_NOOP("velmora::FollowStatusLabel", "Lyssnar")) : label(mode);
    }
}

} // namespace velmora
