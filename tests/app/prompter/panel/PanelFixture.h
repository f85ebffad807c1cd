#pragma once

#include "app/prompter/PrompterFixture.h"

#include "support/FakeScreenSource.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <optional>

namespace velmora::test {

// A script that reads like one, for the grabs a person looks at: 130 words in four paragraphs.
inline Script readingScript()
{
    return Script { QUuid::createUuid(), QStringLiteral("Welcome"),
        QStringLiteral(
            "Good morning, and welcome to the course. Today we look at how a teleprompter follows the voice of "
            "the person who reads from it, so that the words you need next are always right where you look.\n\n"
            "Every word you say moves the text a little further. Your eyes stay close to the lens, and the people "
            "who watch the recording feel that you talk to them, not to a page.\n\n"
            "When you pause to think, the text waits for you. When you skip a sentence, it finds you again after "
            "a few words. And when you speak too quickly, a small note in the corner asks you to slow down.\n\n"
            "Let us begin with the first chapter: how to prepare a script that is easy to read aloud, with short "
            "sentences, clear pauses and one thought at a time."),
        QStringLiteral("en-US"), {}, {} };
}

inline ScreenInfo display(const char* id, QRect geometry, double topInset = 0)
{
    return ScreenInfo { QString::fromLatin1(id), QString::fromLatin1(id), geometry, topInset };
}

// A prompter, displays and virtual time for the panel and the rig.
class PanelFixture : public PrompterFixture {
protected:
    // Queued screen changes are handled and closed windows deleted.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static void click(QWidget& parent, const char* name)
    {
        auto* button = parent.findChild<QAbstractButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }

    // The 1728 x 1117 display of the examples.
    const ScreenInfo laptop = display("eDP-1", QRect(0, 0, 1728, 1117));
    FakeScreenSource screens;
};

// What `widget` and its children paint, over `backdrop`. Grabbed whole, since rendering a part
// draws children with graphics effects (the panel's fading parts) at twice their offset.
inline QImage paintedOver(QWidget& widget, QColor backdrop)
{
    const QImage grab = widget.grab().toImage();
    QImage image(grab.deviceIndependentSize().toSize(), QImage::Format_ARGB32);
    image.fill(backdrop);
    QPainter painter(&image);
    painter.drawImage(QRectF(image.rect()), grab);
    return image;
}

} // namespace velmora::test
