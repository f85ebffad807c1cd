#pragma once

#include "app/talks/TalkPublishing.h"

namespace velmora {

class VelmoraPublishing;

// The application's publishing as the talk stages see it: the one job, each talk's remembered
// lesson and the publish sheet.
class StagePublishing final : public TalkPublishing {
    Q_OBJECT

public:
    explicit StagePublishing(VelmoraPublishing& publishing, QObject* parent = nullptr);

    std::optional<Job> job() const override;
    std::optional<Target> target(const QUuid& talkID) const override;
    QWidget* makeSheet(const Talk& talk, const QString& take, const QString& assets, QWidget* parent) override;

private:
    VelmoraPublishing& m_publishing;
};

} // namespace velmora
