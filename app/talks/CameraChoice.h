#pragma once

#include "PrompterCore/documents/CameraLayout.h"
#include "platform/foundation/NamedCases.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace velmora {

// Where the presenter is shown, in the words the user picks from: the five placements of the
// editor's camera picker, a thumbnail's camera menu and the stage's layout commands, in the
// order every such list shows them. The raw value is the case name.
class CameraChoice {
public:
    enum class Case { Circle, Left, Right, CameraOnly, SlideOnly };

    constexpr CameraChoice(Case kind)
        : m_case(kind)
    {
    }
    // The choice that shows `layout`: its side for a third, Circle for every circle.
    explicit CameraChoice(const CameraLayout& layout);

    // Every choice, in order.
    static const std::array<CameraChoice, 5>& allCases();
    // Exactly a raw value (letter case counts); nothing for any other text.
    static std::optional<CameraChoice> fromRawValue(QStringView raw);

    Case kind() const { return m_case; }
    QString rawValue() const;
    // The translated label ("Du i en cirkel", ...).
    QString label() const;

    // The layout this choice makes when `current` is in force: a circle already in force stays
    // where the user put it; any other layout chosen as a circle becomes the default circle.
    CameraLayout layout(const CameraLayout& current) const;

    friend bool operator==(const CameraChoice&, const CameraChoice&) = default;

private:
    Case m_case;
};

template<> struct CaseNames<CameraChoice::Case> {
    static const NamedCases<CameraChoice::Case, 5>& cases();
};

} // namespace velmora
