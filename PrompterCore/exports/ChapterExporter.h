#pragma once

#include "PrompterCore/exports/SlideTimeline.h"

#include <QString>

#include <vector>

namespace velmora {

// Time points of a take as files for editing and playback: the retake markers as an FCPXML
// project and a readable clip list, a talk take's chapters as a WebVTT chapter file. Pure
// functions: no state, no files, no errors. Times are seconds from the start of the take; a time
// that is not finite, negative or out of range is held within [0, MediaTime::maximumSeconds].
class ChapterExporter {
public:
    // An FCPXML 1.11 project named `title` of `durationSeconds` at 30 frames per second, with one
    // to-do marker per retake in time order. Written by an XML writer: the title is escaped, and
    // characters that XML cannot carry are left out.
    static QString fcpxml(const std::vector<double>& markers, double durationSeconds, const QString& title);
    // One line per marker in time order, "m:ss  ta om #k"; empty without markers.
    static QString clipList(const std::vector<double>& markers);
    // WebVTT chapters, numbered from 1; titles are escaped and kept on one line.
    static QString webVTTChapters(const std::vector<SlideTimeline::Chapter>& chapters);
    // "HH:MM:SS.mmm"; negative times and times that are not numbers count as 0.
    static QString vttTime(double seconds);
};

} // namespace velmora
