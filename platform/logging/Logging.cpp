/*
 * Gives each log category its object and the dotted name that logging rules match, so one rule on
 * "corvane.velmora.*" reaches them all. A category defined without a level has debug messages on
 * by default; one defined with QtInfoMsg starts at info.
 */
#include "platform/logging/Logging.h"

Q_LOGGING_CATEGORY(lcApp, "corvane.velmora.app")
Q_LOGGING_CATEGORY(lcFiles, "corvane.velmora.files")
Q_LOGGING_CATEGORY(lcFollow, "corvane.velmora.follow")
Q_LOGGING_CATEGORY(lcSpeech, "corvane.velmora.speech")
Q_LOGGING_CATEGORY(lcPrompter, "corvane.velmora.prompter")
Q_LOGGING_CATEGORY(lcRemote, "corvane.velmora.remote")
Q_LOGGING_CATEGORY(lcStudio, "corvane.velmora.studio")
Q_LOGGING_CATEGORY(lcTalks, "corvane.velmora.talks")
Q_LOGGING_CATEGORY(lcAI, "corvane.velmora.ai")
Q_LOGGING_CATEGORY(lcPlatform, "corvane.velmora.platform")
Q_LOGGING_CATEGORY(lcPublishing, "corvane.velmora.publishing")
Q_LOGGING_CATEGORY(lcUpdater, "corvane.velmora.updater")
// FFmpeg's own messages: shown only when asked for (QT_LOGGING_RULES="corvane.velmora.media.debug=true").
Q_LOGGING_CATEGORY(lcMedia, "corvane.velmora.media", QtInfoMsg)
