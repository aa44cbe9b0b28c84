#include "platform/UUID.h"

#include <openssl/rand.h>

#include <random>

UUID::UUID() {
    if (RAND_bytes(bytes_.data(), static_cast<int>(bytes_.size())) != 1) {
        std::random_device device;
        for (auto& byte : bytes_) byte = static_cast<std::uint8_t>(device());
    }
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);
}

std::string UUID::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t index = 0; index < bytes_.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10) text += '-';
        text += digits[bytes_[index] >> 4];
        text += digits[bytes_[index] & 0x0F];
    }
    return text;
}
