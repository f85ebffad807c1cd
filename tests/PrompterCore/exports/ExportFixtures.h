#pragma once

#include "PrompterCore/exports/AlignmentSample.h"
#include "PrompterCore/exports/SlideTimeline.h"

#include <QString>

#include <vector>

// Small takes whose subtitles and chapters are worked out by hand from the rules, shared by the
// exporter tests and the test that hands the files to real readers.
namespace velmora::test {

// 30 four-letter words (stride of five units): a sentence end that closes a run once it is 28
// units long, one too early to close, a run that closes at 85 units, and a tail the follower
// never reached. Anchors out of order, one before any token, one pointing back, two at one time.
inline const QString longTakeText = QStringLiteral(
    "Able bird cold dark easy fish gold. Hill iron jump. Kind lake mild nest open pear quiz rain sand tree unit "
    "vast wind yarn zero able bird. Cold dark easy.");
inline const std::vector<AlignmentSample> longTakeSamples
    = { { 5.0, 9 }, { 2.0, 3 }, { 1.0, -1 }, { 6.0, 5 }, { 8.0, 15 }, { 8.0, 12 }, { 11.0, 23 } };
// Tokens 0-3 at 2.0 s, 4-9 spread to 5.0 s, 16-23 to 11.0 s; the first cue is cut 0.05 s before
// the second starts.
inline const QString longTakeSrt = QStringLiteral("1\n"
                                                  "00:00:01,850 --> 00:00:03,800\n"
                                                  "Able bird cold dark easy fish gold.\n"
                                                  "\n"
                                                  "2\n"
                                                  "00:00:03,850 --> 00:00:11,700\n"
                                                  "Hill iron jump. Kind lake mild nest open\n"
                                                  "pear quiz rain sand tree unit vast wind yarn\n"
                                                  "\n");

// Four sentences of six words, every word reached at 0.05 s: the first cue starts at 0, not
// before; each later one is pushed 0.01 s past a predecessor held at 0.3 s, and the last, pushed
// past its own end, gets 0.5 s.
inline const QString crowdedTakeText = QStringLiteral(
    "Able bird cold dark easy fish. Gold hill iron jump kind lake. Mild nest open pear quiz rain. Sand tree unit "
    "vast wind yarn.");
inline const std::vector<AlignmentSample> crowdedTakeSamples = { { 0.05, 23 } };
inline const QString crowdedTakeSrt
    = QStringLiteral("1\n00:00:00,000 --> 00:00:00,300\nAble bird cold dark easy fish.\n\n"
                     "2\n00:00:00,310 --> 00:00:00,610\nGold hill iron jump kind lake.\n\n"
                     "3\n00:00:00,620 --> 00:00:00,920\nMild nest open pear quiz rain.\n\n"
                     "4\n00:00:00,930 --> 00:00:01,430\nSand tree unit vast wind yarn.\n\n");

// "résumé" and "résumés" with decomposed accents: 8 and 9 UTF-16 units for 6 and 7 characters.
// The run closes at 90 units (ten words), and line one holds exactly 42 characters (52 units).
inline QString resumeWord(bool plural)
{
    return QStringLiteral("re\u0301sume\u0301") + (plural ? QStringLiteral("s") : QString());
}
inline QString accentedTakeText()
{
    const QString x = resumeWord(false);
    return QStringList { x, x, x, x, x, resumeWord(true), x, x, x, x, x, x + QStringLiteral(".") }.join(u' ');
}
inline const std::vector<AlignmentSample> accentedTakeSamples = { { 1.0, 0 }, { 4.0, 11 } };
inline QString accentedTakeVtt()
{
    const QString x = resumeWord(false);
    return QStringLiteral("WEBVTT\n\n00:00:00.850 --> 00:00:03.527\n")
        + QStringList { x, x, x, x, x, resumeWord(true) }.join(u' ') + QStringLiteral("\n")
        + QStringList { x, x, x, x }.join(u' ') + QStringLiteral("\n\n00:00:03.577 --> 00:00:04.700\n") + x
        + QStringLiteral(" ") + x + QStringLiteral(".\n\n");
}

// Text that WebVTT would read as markup and as a timing arrow.
inline const QString markupTakeText = QStringLiteral("Salt & pepper <spice> --> done.");
inline const std::vector<AlignmentSample> markupTakeSamples = { { 1.0, 0 }, { 2.0, 3 } };
inline const QString markupTakeSrt
    = QStringLiteral("1\n00:00:00,850 --> 00:00:02,700\nSalt & pepper <spice> --> done.\n\n");
inline const QString markupTakeVtt
    = QStringLiteral("WEBVTT\n\n00:00:00.850 --> 00:00:02.700\nSalt &amp; pepper &lt;spice&gt; --&gt; done.\n\n");

// Chapters of a talk take, one title needing escapes and one spread over lines.
inline std::vector<SlideTimeline::Chapter> sampleChapters()
{
    return {
        { -0.2, 12.5, 0, QStringLiteral("Why breathing") },
        { 12.5, 754.5, 2, QStringLiteral("Salt & <pepper>\n--> four\r\nsix") },
    };
}
inline const QString sampleChaptersVtt = QStringLiteral("WEBVTT\n"
                                                        "\n"
                                                        "1\n"
                                                        "00:00:00.000 --> 00:00:12.500\n"
                                                        "Why breathing\n"
                                                        "\n"
                                                        "2\n"
                                                        "00:00:12.500 --> 00:12:34.500\n"
                                                        "Salt &amp; &lt;pepper&gt; --&gt; four six\n");

// Retake markers out of order, around the frame rounding edge (10.016 s is frame 300.48).
inline const std::vector<double> sampleMarkers = { 75.9, 10.017, 10.016 };
inline const QString sampleMarkersTitle = QStringLiteral("Tom & \"Jerry's\" <Show>");
inline const QString sampleMarkersFcpxml = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE fcpxml>\n"
    "<fcpxml version=\"1.11\">\n"
    "  <resources>\n"
    "    <format id=\"r1\" frameDuration=\"1000/30000s\"/>\n"
    "  </resources>\n"
    "  <library>\n"
    "    <event name=\"Velmora\">\n"
    "      <project name=\"Tom &amp; &quot;Jerry's&quot; &lt;Show&gt;\">\n"
    "        <sequence format=\"r1\" duration=\"2505/30s\" tcStart=\"0s\" tcFormat=\"NDF\">\n"
    "          <spine>\n"
    "            <clip name=\"Tom &amp; &quot;Jerry's&quot; &lt;Show&gt;\" duration=\"2505/30s\" format=\"r1\">\n"
    "              <marker start=\"300/30s\" duration=\"0s\" value=\"Ta om 1\" note=\"Första omtagningen\" "
    "completed=\"0\"/>\n"
    "              <marker start=\"301/30s\" duration=\"0s\" value=\"Ta om 2\" note=\"Omtagning 2\" completed=\"0\"/>\n"
    "              <marker start=\"2277/30s\" duration=\"0s\" value=\"Ta om 3\" note=\"Omtagning 3\" "
    "completed=\"0\"/>\n"
    "            </clip>\n"
    "          </spine>\n"
    "        </sequence>\n"
    "      </project>\n"
    "    </event>\n"
    "  </library>\n"
    "</fcpxml>");

} // namespace velmora::test
