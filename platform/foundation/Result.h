#pragma once

#include <QString>

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace velmora {

// What every area's failures have in common when no area enumeration fits better.
enum class CommonFailure {
    Invalid, // the input is not acceptable (bad argument, undecodable data)
    NotFound,
    Io, // reading or writing a file or a socket failed
    Unsupported,
    Cancelled,
    Internal,
};

// Why an operation failed: a kind from the area's enumeration, the text the user sees (a
// translated Swedish source string, shown as plain text; may be empty when no user ever sees
// it) and a detail for the log (never a token, a code or a secret).
template<typename Kind> struct Failure {
    Kind kind {};
    QString userText;
    QString detail;

    // The user's text when there is one, else the detail.
    QString text() const { return userText.isEmpty() ? detail : userText; }

    friend bool operator==(const Failure&, const Failure&) = default;
};

// The one result type: a value or a failure. Result<void, K> carries no value.
//
//     Result<Script> decoded = Script::fromJson(value);
//     if (!decoded)
//         qCWarning(lcFiles) << decoded.failure().detail;
template<typename T, typename Kind = CommonFailure> class Result {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    using Value = T;
    using FailureType = Failure<Kind>;

    // A success; for Result<void> write Result<void>() or Result<void>::success().
    Result() requires std::is_void_v<T> : m_state(std::monostate {}) { }
    template<typename U = Stored>
    Result(U&& value) requires(
        !std::is_void_v<T> && std::is_constructible_v<Stored, U&&>) // NOLINT: a value is a success
        : m_state(std::in_place_index<0>, std::forward<U>(value))
    {
    }
    Result(FailureType failure) // NOLINT: a failure is a result
        : m_state(std::in_place_index<1>, std::move(failure))
    {
    }

    static Result success() requires std::is_void_v<T> { return Result(); }
    static Result failure(Kind kind, QString detail, QString userText = {})
    {
        return Result(FailureType { kind, std::move(userText), std::move(detail) });
    }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value of a success.
    const Stored& value() const& requires(!std::is_void_v<T>) { return std::get<0>(m_state); }
    Stored& value() & requires(!std::is_void_v<T>) { return std::get<0>(m_state); }
    Stored&& value() && requires(!std::is_void_v<T>) { return std::get<0>(std::move(m_state)); }
    const Stored* operator->() const requires(!std::is_void_v<T>) { return &std::get<0>(m_state); }
    const Stored& operator*() const& requires(!std::is_void_v<T>) { return std::get<0>(m_state); }

    // The failure of a result that is not ok.
    const FailureType& failure() const { return std::get<1>(m_state); }
    // The log detail of a failure; empty on success.
    QString detail() const { return ok() ? QString() : failure().detail; }

    // The same failure as a result of another value type.
    template<typename U> Result<U, Kind> forward() const { return Result<U, Kind>(failure()); }

    friend bool operator==(const Result&, const Result&) = default;

private:
    std::variant<Stored, FailureType> m_state;
};

} // namespace velmora
