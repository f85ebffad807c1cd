/*
 * Keeps recent follow positions in a queue and divides the words between its two ends by the time
 * between them.
 */
#include "PrompterCore/pace/PaceMeter.h"

#include <cmath>

namespace velmora {

PaceMeter::PaceMeter(double window, double minSpan)
    : m_window(window)
    , m_minSpan(minSpan)
{
}

std::optional<int> PaceMeter::add(double time, int tokenIndex)
{
    if (!m_samples.empty() && tokenIndex < m_samples.back().token - maximumBackStep)
        m_samples.clear();
    m_samples.push_back({ time, tokenIndex });
    // A sample exactly `window` seconds old stays.
    while (time - m_samples.front().time > m_window)
        m_samples.pop_front();

    const Sample& oldest = m_samples.front();
    const Sample& newest = m_samples.back();
    const double span = newest.time - oldest.time;
    // Token 10 at 0 s and token 25 at 6 s give 15 words, so 150 a minute. A small step back can
    // make this negative, which the minimum below rejects.
    const int words = newest.token - oldest.token;
    if (span < m_minSpan || words < minimumWords || span <= 0)
        return std::nullopt;
    // std::round takes an exact half away from zero.
    return int(std::round(double(words) / span * 60.0));
}

void PaceMeter::reset()
{
    m_samples.clear();
}

} // namespace velmora
