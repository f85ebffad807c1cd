#pragma once

#include <QLoggingCategory>

// Log categories, one per area, all under "corvane.velmora". Never log a token, a code or a
// secret.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcFiles)
Q_DECLARE_LOGGING_CATEGORY(lcFollow)
Q_DECLARE_LOGGING_CATEGORY(lcSpeech)
Q_DECLARE_LOGGING_CATEGORY(lcPrompter)
Q_DECLARE_LOGGING_CATEGORY(lcRemote)
Q_DECLARE_LOGGING_CATEGORY(lcStudio)
Q_DECLARE_LOGGING_CATEGORY(lcTalks)
Q_DECLARE_LOGGING_CATEGORY(lcAI)
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
Q_DECLARE_LOGGING_CATEGORY(lcPublishing)
Q_DECLARE_LOGGING_CATEGORY(lcUpdater)
