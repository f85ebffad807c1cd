#pragma once

#include <deque>
#include <optional>

namespace velmora {

// Measures reading speed in words per minute from the followed token index over a sliding time
// window. A plain value: the caller feeds it every committed follow position with the time.
class PaceMeter {
public:
    // Samples more than `window` seconds older than the newest are dropped; a pace is reported
    // only once the kept samples cover at least `minSpan` seconds and 3 words.
    PaceMeter(double window, double minSpan);

    // Adds a follow position at `time` (seconds); answers the measured pace, or nothing while
    // too little has been seen. Going back by more than 8 tokens starts afresh.
    std::optional<int> add(double time, int tokenIndex);
    void reset();

    double window() const { return m_window; }
    double minSpan() const { return m_minSpan; }

    // How far back the followed position may move before the samples are forgotten.
    static constexpr int maximumBackStep = 8;
    // The least number of words between the oldest and newest sample for a pace.
    static constexpr int minimumWords = 3;

private:
    struct Sample {
        double time;
        int token;
    };

    std::deque<Sample> m_samples;
    double m_window;
    double m_minSpan;
};

} // namespace velmora
