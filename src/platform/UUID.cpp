#include "platform/UUID.h"

#include <openssl/rand.h>

#include <random>

#include "platform/ForkSafeSection.h"

namespace {

// A thread's first random bytes make a generator of its own, seeded from the process's one under that one's
// lock; at the thread's end it goes with the thread's other OpenSSL state (OpenSslThreadState).
bool randomBytes(std::array<std::uint8_t, 16>& bytes) {
    ForkSafeSection section;
    return RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1;
}

}  // namespace

UUID::UUID() {
    if (!randomBytes(bytes_)) {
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
