#pragma once

#include "PrompterCore/documents/Talk.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace velmora {

// A contact sheet of chosen slides of a talk, one JPEG: each slide at 640 x 360 composed as the
// talk film composes it (the slide in its camera layout's slide rectangle, a grey "DU" figure
// where the presenter goes), in up to three columns on a dark grey sheet. With more than one
// slide every cell has a label band above it: the slide's index, "  ·  " and its heading (the
// layout's name when the heading is empty). Every cell uses the talk's theme.
//
// Index lists are the caller's, repeats included; an empty list or an index outside the talk
// gives no sheet. Images come only from the talk's assets folder (SlideCanvas). The drawing is a
// pure function of its arguments and runs on any thread.
class SlideSheet {
public:
    static constexpr int slideWidth = 640;
    static constexpr int slideHeight = 360;
    static constexpr int quality = 82;

    // The sheet's size for `count` slides.
    static QSize size(int count);
    // The cell of position `position` of `count`: its label band and the slide area below it.
    static QRect cell(int count, int position);
    static QRect slideArea(int count, int position);

    // The label of slide `index`: "index  ·  heading", the layout's name for an empty heading.
    static QString label(const Talk& talk, int index);

    // The sheet; a null image for an empty list or an index outside the talk.
    static QImage picture(const Talk& talk, const QList<int>& indices, const std::optional<QString>& assets);
    // The sheet as a JPEG; none when there is no sheet or it cannot be encoded.
    static std::optional<QByteArray> jpeg(
        const Talk& talk, const QList<int>& indices, const std::optional<QString>& assets);
    // jpeg() on a worker thread.
    static QCoro::Task<std::optional<QByteArray>> render(Talk talk, QList<int> indices, std::optional<QString> assets);

    // The colours of the sheet.
    static QColor sheetColour();
    static QColor presenterColour();
    static QColor presenterTextColour();
};

} // namespace velmora
