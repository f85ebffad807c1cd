#pragma once

#include "platform/speech/SpeechModelInventory.h"

#include <QLocale>
#include <QStringList>

namespace velmora {

// The transcriber's view of the installed speech models: which locales it can listen in and
// which of them have a model on this machine. Models cannot be fetched from anywhere (a user
// adds a language by dropping its model into the data folder's "models"), so a locale is
// supported exactly when its model is installed.
//
// Locales are compared by their identifiers in lower case with "-" between the parts ("en-us",
// "sv-se"); a model folder counts under its own name in that form.
class TranscriberModelInventory {
public:
    explicit TranscriberModelInventory(SpeechModelInventory models);

    // The installed models' locales, lower case, in search order, each once.
    QStringList installedLocales() const;
    // The locales the transcriber can listen in: the installed ones.
    QStringList supportedLocales() const { return installedLocales(); }
    // The models themselves.
    const SpeechModelInventory& models() const { return m_models; }

    // The locale's identifier in the compared form: language and territory ("en-us" for en_US).
    static QString identifier(const QLocale& locale);
    // Whether two identifiers in the compared form name the same locale or one lies within the
    // other: "sv" matches "sv-se" and "sv-se" matches "sv", "en-gb" does not match "en-us".
    static bool matches(const QString& a, const QString& b);
    // Whether one of `identifiers` matches the locale.
    static bool anyMatches(const QStringList& identifiers, const QLocale& locale);

private:
    SpeechModelInventory m_models;
};

} // namespace velmora
