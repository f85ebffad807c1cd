#pragma once

#include "app/ai/VelmoraTools.h"

#include "platform/buildinfo/Distribution.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace velmora {

class Clock;
class TalkLibrary;

// The tools that read a talk and change it: get_talk, create_talk, import_file, set_markdown,
// set_talk and the slide tools update_slide, insert_slide, delete_slide, move_slide and
// add_image. Every edit is made on a copy of the talk and stored by save(), the one commit step:
// from looking up the talk to that commit nothing is awaited, so an edit the person makes in the
// talks window cannot fall between the revision check and the commit.
//
// install() gives each tool its body on a VelmoraTools; the bodies share one object that lives as
// long as they do. Main thread only.
class TalkEditTools final : public std::enable_shared_from_this<TalkEditTools> {
public:
    template<typename T> using Outcome = VelmoraTools::Outcome<T>;

    // Largest file import_file reads, and largest image add_image copies.
    static constexpr qint64 importLimit = 200LL * 1024 * 1024;
    static constexpr qint64 imageLimit = 50LL * 1024 * 1024;

    TalkEditTools(VelmoraTools& tools, Clock& clock, Distribution distribution);

    // Installs the bodies of the eleven tools on `tools`.
    static void install(VelmoraTools& tools, Clock& clock, Distribution distribution);

    // The talk answer (VelmoraTools::talkJSON()).
    QCoro::Task<Outcome<QJsonObject>> talkAnswer(Talk talk);
    // Commits `edited` as one undo step, selects it and answers with its talk answer, "message"
    // `note` and the members of `extra`.
    QCoro::Task<Outcome<QJsonObject>> save(Talk edited, QString note, QJsonObject extra = {});

    QCoro::Task<Outcome<QJsonObject>> getTalk(QJsonObject arguments);
    QCoro::Task<Outcome<QJsonObject>> createTalk(QJsonObject arguments);
    QCoro::Task<Outcome<QJsonObject>> importFile(QJsonObject arguments);
    QCoro::Task<Outcome<QJsonObject>> setMarkdown(QJsonObject arguments);
    QCoro::Task<Outcome<QJsonObject>> setTalk(QJsonObject arguments);
    QCoro::Task<Outcome<QJsonObject>> updateSlide(QJsonObject arguments);
    QCoro::Task<Outcome<QJsonObject>> insertSlide(QJsonObject arguments);
    QCoro::Task<Outcome<QJsonObject>> deleteSlide(QJsonObject arguments);
    QCoro::Task<Outcome<QJsonObject>> moveSlide(QJsonObject arguments);
    QCoro::Task<Outcome<QJsonObject>> addImage(QJsonObject arguments);

    // The name under which a copy of `sourceName` goes into `folder`: letters and numbers of its
    // base name lower-cased, one "-" for each other character, "bild" when nothing is left, the
    // extension lower-cased, and "-2", "-3"... before it while the name is taken.
    static QString imageName(const QString& sourceName, const QString& folder);

private:
    QPointer<VelmoraTools> m_tools;
    TalkLibrary& m_library;
    Clock& m_clock;
    Distribution m_distribution;
};

} // namespace velmora
