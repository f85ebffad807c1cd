#pragma once

#include "PrompterCore/documents/Talk.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>

namespace velmora {

class PaceProfile;

// The speaking pace the AI tools estimate talks with: the pace learned for a talk's language in
// the prompter's pace profile, 140 words per minute when none is learned.
//
// Finding a talk's language means detecting it from its text, which is the costly part of a talk
// listing; the language of each talk is kept for as long as the talk's text and language choice
// stay the same. Main thread only.
class AppPace {
public:
    explicit AppPace(PaceProfile& profile);

    // Words per minute for `talk`.
    QCoro::Task<double> wpm(Talk talk);
    // Words per minute for a language (only its first two letters count).
    QCoro::Task<double> wpm(QString language);
    // The talk's language (Talk::locale()), from the cache when its text did not change.
    QString language(const Talk& talk);

    // What a talk's language is detected from.
    struct LanguageInputs {
        std::optional<QString> languageOverride;
        QStringList texts;
        friend bool operator==(const LanguageInputs&, const LanguageInputs&) = default;
    };

private:
    struct Known {
        LanguageInputs inputs;
        QString language;
    };

    PaceProfile& m_profile;
    QHash<QUuid, Known> m_languages;
};

} // namespace velmora
