#pragma once

#include "StageFixture.h"

#include "app/talks/TalkPublishing.h"
#include "app/talks/TalkStageView.h"

#include <QHash>
#include <QWidget>

namespace velmora::test {

// A publishing service whose job and targets the test sets; it records the sheets asked for.
class FakePublishing final : public TalkPublishing {
public:
    std::optional<Job> job() const override { return m_job; }
    std::optional<Target> target(const QUuid& talkID) const override
    {
        return targets.contains(talkID) ? std::optional(targets.value(talkID)) : std::nullopt;
    }
    QWidget* makeSheet(const Talk& talk, const QString& take, const QString& assets, QWidget* parent) override
    {
        sheets.append({ talk.id, take, assets });
        return new QWidget(parent, Qt::Dialog);
    }
    void setJob(std::optional<Job> job)
    {
        m_job = std::move(job);
        emit jobChanged();
    }

    struct Sheet {
        QUuid talkID;
        QString take;
        QString assets;
    };
    QHash<QUuid, Target> targets;
    QList<Sheet> sheets;

private:
    std::optional<Job> m_job;
};

// Stage views over the stage fixture, with a fake publishing service and the files revealed.
class StageViewFixture : public StageFixture {
protected:
    TalkStageView::Services viewServices(TalkStageView::Screenshot screenshot = {})
    {
        return { [this](const QString& file) { revealed << file; }, &publishing, screenshot };
    }

    // A fresh studio environment on the fixture's services; `capture` points at its back end.
    TalkStageModel::Environment stageEnvironment()
    {
        auto fake = std::make_unique<FakeCapture>();
        capture = fake.get();
        return { StudioModel::Environment { [this](const Script& script) { return make(script); }, std::move(fake),
                     media, clock, library(), screenContent },
            films };
    }

    // A take of `talk` in its folder with its sidecar, as the stage lists it.
    QString talkTake(const Talk& talk, const QString& name, bool withFilm = false)
    {
        const QString movie = takeMovie(talk, name);
        EXPECT_TRUE(TalkFilmMaker::writeSidecar({ talk, SlideTimeline({ { 0, 0 } }) }, movie));
        if (withFilm) {
            EXPECT_TRUE(QFile::copy(movie, TalkFilmMaker::filmPath(movie)));
        }
        return movie;
    }

    FakePublishing publishing;
    QStringList revealed;
};

} // namespace velmora::test
