#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace velmora {

// The outcome of decoding a value from stored JSON: the value, or a description of why it could
// not be decoded.
template<typename T> class Decoded {
public:
    static Decoded success(T value)
    {
        Decoded result;
        result.m_value = std::move(value);
        return result;
    }
    static Decoded failure(QString error)
    {
        Decoded result;
        result.m_error = std::move(error);
        return result;
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return *m_value; }
    T&& value() && { return std::move(*m_value); }
    // Why decoding failed; empty on success.
    const QString& error() const { return m_error; }

private:
    Decoded() = default;

    std::optional<T> m_value;
    QString m_error;
};

} // namespace velmora
