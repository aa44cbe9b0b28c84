#pragma once

#include <array>
#include <cstdint>
#include <string>

// A random (version 4) universally unique identifier.
class UUID {
public:
    UUID();
    // The standard 36-character form: upper-case hexadecimal in groups of 8, 4, 4, 4 and 12 joined by "-".
    std::string uuidString() const;

private:
    std::array<std::uint8_t, 16> bytes_{};
};
