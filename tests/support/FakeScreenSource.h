#pragma once

#include "platform/screens/ScreenSource.h"

#include <optional>

namespace velmora::test {

// Displays that the test arranges and changes at will.
class FakeScreenSource final : public ScreenSource {
public:
    QList<ScreenInfo> screens() const override { return m_screens; }
    std::optional<ScreenInfo> mainScreen() const override
    {
        if (m_main && *m_main < m_screens.size())
            return m_screens[*m_main];
        return std::nullopt;
    }

    // New displays, the one at `main` the main one; reported as a change.
    void set(QList<ScreenInfo> screens, std::optional<qsizetype> main = 0)
    {
        m_screens = std::move(screens);
        m_main = main;
        emit screensChanged();
    }

private:
    QList<ScreenInfo> m_screens;
    std::optional<qsizetype> m_main;
};

} // namespace velmora::test
