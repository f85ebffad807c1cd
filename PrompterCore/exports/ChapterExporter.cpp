/*
 * Writes retake markers as an FCPXML project or a plain list, and slide chapters as a WebVTT
 * track. Both marker exports go through the same clamped and sorted copy, so retake number k means
 * the same marker in each. Titles are made fit for their format on the way: characters XML cannot
 * carry are removed, and WebVTT titles are escaped. The results are returned as text and nothing
 * is saved here.
 */
#include "PrompterCore/exports/ChapterExporter.h"

#include "PrompterCore/exports/MediaTime.h"
#include "PrompterCore/exports/WebVttText.h"

#include <QBuffer>
#include <QXmlStreamWriter>

#include <algorithm>

namespace velmora {

namespace {

// The same rate is spelled out in the "/30s" of frames() and in the 1000/30000s frame duration of
// the format element, so all three must change together.
constexpr int framesPerSecond = 30;

// The markers in time order, each held within the range every conversion accepts.
std::vector<double> sortedMarkers(const std::vector<double>& markers)
{
    std::vector<double> sorted;
    sorted.reserve(markers.size());
    for (const double marker : markers)
        sorted.push_back(MediaTime::clamped(marker));
    // Works on a copy, so the caller's order is untouched. Equal times are kept, and each still
    // gets a number of its own.
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QString frames(double seconds)
{
    return QStringLiteral("%1/30s").arg(MediaTime::count(seconds, framesPerSecond));
}

// The characters XML 1.0 can carry: tab, line feed, carriage return, and everything from the
// space up except lone surrogates, U+FFFE and U+FFFF. A title pasted with control characters
// would otherwise make a document that no XML reader opens.
QString xmlCharacters(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A valid pair is copied whole and its second half skipped. Taken singly, both halves
        // would fail the surrogate test below and characters beyond U+FFFF would vanish.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        const char16_t u = c.unicode();
        // What is not allowed is left out without a replacement, so "a\vb" becomes "ab". Markup
        // characters such as "<" pass, because the stream writer escapes them.
        const bool allowed
            = u == u'\t' || u == u'\n' || u == u'\r' || (u >= 0x20 && !c.isSurrogate() && u != 0xFFFE && u != 0xFFFF);
        if (allowed)
            out += c;
    }
    return out;
}

} // namespace

QString ChapterExporter::fcpxml(const std::vector<double>& markers, double durationSeconds, const QString& title)
{
    const QString name = xmlCharacters(title);
    const QString duration = frames(durationSeconds);

    QByteArray document;
    // Writing to a device instead of a QString makes the writer declare UTF-8 as the encoding,
    // which matches the decoding at the end.
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    xml.setAutoFormatting(true);
    // The clip lies six levels below the root, so its closing tag is indented by 6 * 2 = 12
    // spaces. The text written into an empty clip repeats that number and must follow any change
    // here.
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE fcpxml>"));
    xml.writeStartElement(QStringLiteral("fcpxml"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.11"));

    xml.writeStartElement(QStringLiteral("resources"));
    xml.writeEmptyElement(QStringLiteral("format"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("r1"));
    xml.writeAttribute(QStringLiteral("frameDuration"), QStringLiteral("1000/30000s"));
    // Closes "resources"; the empty "format" element needs no end of its own.
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("library"));
    xml.writeStartElement(QStringLiteral("event"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("Velmora"));
    xml.writeStartElement(QStringLiteral("project"));
    xml.writeAttribute(QStringLiteral("name"), name);
    xml.writeStartElement(QStringLiteral("sequence"));
    xml.writeAttribute(QStringLiteral("format"), QStringLiteral("r1"));
    xml.writeAttribute(QStringLiteral("duration"), duration);
    xml.writeAttribute(QStringLiteral("tcStart"), QStringLiteral("0s"));
    xml.writeAttribute(QStringLiteral("tcFormat"), QStringLiteral("NDF"));
    xml.writeStartElement(QStringLiteral("spine"));
    xml.writeStartElement(QStringLiteral("clip"));
    xml.writeAttribute(QStringLiteral("name"), name);
    xml.writeAttribute(QStringLiteral("duration"), duration);
    xml.writeAttribute(QStringLiteral("format"), QStringLiteral("r1"));

    const std::vector<double> sorted = sortedMarkers(markers);
    // Counts from 1 because k is shown to the reader, hence the k - 1 when indexing.
    for (size_t k = 1; k <= sorted.size(); ++k) {
        xml.writeEmptyElement(QStringLiteral("marker"));
        xml.writeAttribute(QStringLiteral("start"), frames(sorted[k - 1]));
        xml.writeAttribute(QStringLiteral("duration"), QStringLiteral("0s"));
        xml.writeAttribute(QStringLiteral("value"), QStringLiteral("Ta om %1").arg(k));
        xml.writeAttribute(QStringLiteral("note"),
            k == 1 ? QStringLiteral("Första omtagningen") : QStringLiteral("Omtagning %1").arg(k));
        xml.writeAttribute(QStringLiteral("completed"), QStringLiteral("0"));
    }
    // An empty clip keeps its closing tag on a line of its own, as a clip with markers does.
    if (sorted.empty())
        xml.writeCharacters(QStringLiteral("\n") + QString(12, QLatin1Char(' ')));
    // Closes every element still open, from the clip out to the root.
    xml.writeEndDocument();

    QString text = QString::fromUtf8(document);
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

QString ChapterExporter::clipList(const std::vector<double>& markers)
{
    QString out;
    const std::vector<double> sorted = sortedMarkers(markers);
    for (size_t k = 1; k <= sorted.size(); ++k) {
        // The fraction is cut off, not rounded, and minutes run on past 59: 125.9 seconds gives
        // "2:05" and 3725 gives "62:05".
        const qint64 seconds = qint64(sorted[k - 1]);
        out += QStringLiteral("%1:%2  ta om #%3\n").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')).arg(k);
    }
    return out;
}

QString ChapterExporter::vttTime(double seconds)
{
    // WebVTT puts a full stop before the milliseconds.
    return MediaTime::timecode(seconds, u".");
}

QString ChapterExporter::webVTTChapters(const std::vector<SlideTimeline::Chapter>& chapters)
{
    QString out = QStringLiteral("WEBVTT\n");
    int number = 0;
    for (const SlideTimeline::Chapter& chapter : chapters) {
        // The leading line break makes the blank line that must separate a cue from the header or
        // the cue before it. Chapters are numbered from 1 in the order given, without sorting;
        // with none, only the header remains.
        out += QLatin1Char('\n') + QString::number(++number) + QLatin1Char('\n') + vttTime(chapter.start)
            + QStringLiteral(" --> ") + vttTime(chapter.end) + QLatin1Char('\n') + WebVttText::escapeLine(chapter.title)
            + QLatin1Char('\n');
    }
    return out;
}

} // namespace velmora
