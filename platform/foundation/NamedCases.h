#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

namespace velmora {

// The cases of an enumeration that is stored as text and shown to the user: each case with its
// raw value (the stored or sent text, equal to the case name) and its Swedish label, in
// declaration order. Labels are translated under `context` on every call; mark them with
// QT_TRANSLATE_NOOP. A case that is never shown has no label (nullptr): label() then gives the
// raw value. This is the one way an enumeration becomes text.
template<typename E, std::size_t N> class NamedCases {
public:
    struct Case {
        E value;
        const char* rawValue;
        const char* label;
    };

    constexpr NamedCases(const char* context, std::array<Case, N> cases)
        : m_context(context)
        , m_cases(cases)
    {
        for (std::size_t i = 0; i < N; ++i)
            m_all[i] = cases[i].value;
    }

    const std::array<E, N>& all() const { return m_all; }

    QString rawValue(E value) const { return QString::fromLatin1(find(value).rawValue); }

    std::optional<E> fromRawValue(QStringView raw) const
    {
        for (const Case& c : m_cases) {
            if (raw == QLatin1String(c.rawValue))
                return c.value;
        }
        return std::nullopt;
    }

    QString label(E value) const
    {
        const Case& c = find(value);
        return c.label ? QCoreApplication::translate(m_context, c.label) : QString::fromLatin1(c.rawValue);
    }

private:
    const Case& find(E value) const
    {
        for (const Case& c : m_cases) {
            if (c.value == value)
                return c;
        }
        return m_cases[0]; // unreachable for a declared case
    }

    const char* m_context;
    std::array<Case, N> m_cases;
    std::array<E, N> m_all {};
};

// Names the table of an enumeration: specialise it with `static const NamedCases<E, N>& cases();`
// and the functions below work for E.
template<typename E> struct CaseNames;

template<typename E>
concept NamedEnumeration = requires
{
    CaseNames<E>::cases();
};

// Every case of E, in declaration order.
template<NamedEnumeration E> const auto& allCases()
{
    return CaseNames<E>::cases().all();
}

// The stored text of a case: its name ("hybrid").
template<NamedEnumeration E> QString rawValue(E value)
{
    return CaseNames<E>::cases().rawValue(value);
}

template<NamedEnumeration E> std::optional<E> fromRawValue(QStringView raw)
{
    return CaseNames<E>::cases().fromRawValue(raw);
}

// The Swedish label of a case, for the current language.
template<NamedEnumeration E> QString label(E value)
{
    return CaseNames<E>::cases().label(value);
}

} // namespace velmora
