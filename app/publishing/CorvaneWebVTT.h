#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace velmora {

// The check of the WebVTT text sent with a lesson video. It reads the text once into lines and
// blocks, in time linear in its length, and names the first rule the text breaks.
class CorvaneWebVTT {
public:
    CorvaneWebVTT() = delete;

    // None when the text is acceptable; else a short English sentence naming the broken rule.
    static std::optional<QString> problem(const QString& text);
    // A timestamp "[hh…:]mm:ss.mmm" in seconds; none when the text is no timestamp, or when its
    // hours are too many to read.
    static std::optional<double> seconds(QStringView text);
};

} // namespace velmora
