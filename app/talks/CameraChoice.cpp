/*
 * Translates between the five choices a user can pick and the camera layouts of a document.
 * Towards a choice, details such as a circle's placement are dropped; towards a layout, the
 * current one is consulted so that those details survive. Names and labels come from one table,
 * which the generic helpers look up by case.
 */
#include "app/talks/CameraChoice.h"

namespace velmora {

// QT_TRANSLATE_NOOP only marks the labels for extraction, and the table holds the source text. The
// context given to the table has to match the one in the macros, or translations would not be
// found.
const NamedCases<CameraChoice::Case, 5>& CaseNames<CameraChoice::Case>::cases()
{
    using C = CameraChoice::Case;
    static const NamedCases<C, 5> table("CameraChoice",
        { {
            { C::Circle, "circle", QT_TRANSLATE_NOOP("CameraChoice", "Du i en cirkel") },
            { C::Left, "left", QT_TRANSLATE_NOOP("CameraChoice", "Du ⅓ vänster") },
            { C::Right, "right", QT_TRANSLATE_NOOP("CameraChoice", "Du ⅓ höger") },
            { C::CameraOnly, "cameraOnly", QT_TRANSLATE_NOOP("CameraChoice", "Bara du") },
            { C::SlideOnly, "slideOnly", QT_TRANSLATE_NOOP("CameraChoice", "Bara slide") },
        } });
    return table;
}

namespace {

CameraChoice::Case caseOf(const CameraLayout& layout)
{
    switch (layout.kind()) {
    case CameraLayout::Case::Thirds:
        return layout.side() == CameraLayout::Side::Left ? CameraChoice::Case::Left : CameraChoice::Case::Right;
    case CameraLayout::Case::Circle:
        return CameraChoice::Case::Circle;
    case CameraLayout::Case::CameraOnly:
        return CameraChoice::Case::CameraOnly;
    case CameraLayout::Case::SlideOnly:
        return CameraChoice::Case::SlideOnly;
    }
    // Reached only by a value outside the enumeration. Having no default branch lets compilers
    // warn when a new kind is not handled.
    return CameraChoice::Case::Circle;
}

} // namespace

CameraChoice::CameraChoice(const CameraLayout& layout)
    : m_case(caseOf(layout))
{
}

const std::array<CameraChoice, 5>& CameraChoice::allCases()
{
    static const std::array<CameraChoice, 5> all { Case::Circle, Case::Left, Case::Right, Case::CameraOnly,
        Case::SlideOnly };
    return all;
}

std::optional<CameraChoice> CameraChoice::fromRawValue(QStringView raw)
{
    // The qualified name is needed: inside the class, fromRawValue means this member and hides the
    // namespace's template. The same holds for rawValue() and label() below.
    if (const std::optional<Case> kind = velmora::fromRawValue<Case>(raw))
        return CameraChoice(*kind);
    return std::nullopt;
}

QString CameraChoice::rawValue() const
{
    return velmora::rawValue(m_case);
}

QString CameraChoice::label() const
{
    return velmora::label(m_case);
}

CameraLayout CameraChoice::layout(const CameraLayout& current) const
{
    switch (m_case) {
    case Case::Left:
        return CameraLayout::thirds(CameraLayout::Side::Left);
    case Case::Right:
        return CameraLayout::thirds(CameraLayout::Side::Right);
    case Case::CameraOnly:
        return CameraLayout::cameraOnly();
    case Case::SlideOnly:
        return CameraLayout::slideOnly();
    case Case::Circle:
        break;
    }
    // Choosing Circle while a circle is in force returns that very layout, position included.
    // Coming from a third there is no circle to keep, so the default one is used.
    return current.kind() == CameraLayout::Case::Circle ? current : CameraLayout::defaultCircle();
}

} // namespace velmora
