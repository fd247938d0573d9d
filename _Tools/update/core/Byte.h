#pragma once

#include "core/RunError.h"

#include <compare>
#include <cstdint>

// An unsigned 8-bit counter: any value or step outside 0..255 is an overflow error.
class Byte {
public:
    constexpr Byte() = default;

    static Byte fromInt(long long value)
    {
        if (value < 0 || value > 255)
            throw RunError::overflow();
        Byte b;
        b.m_value = static_cast<std::uint8_t>(value);
        return b;
    }

    int value() const { return m_value; }

    Byte& operator++()
    {
        if (m_value == 255)
            throw RunError::overflow();
        ++m_value;
        return *this;
    }

    friend auto operator<=>(Byte, Byte) = default;

private:
    std::uint8_t m_value = 0;
};
