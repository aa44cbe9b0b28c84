#pragma once

#include <optional>

#include "platform/Data.h"

// AES in CBC mode with PKCS#7 padding; the key length (16, 24 or 32 bytes) selects AES-128/192/256 and the
// IV must be 16 bytes. Absent on any failure (wrong key or IV length, bad padding).
std::optional<Data> aesEncrypt(const Data& data, const Data& key, const Data& iv);
std::optional<Data> aesDecrypt(const Data& data, const Data& key, const Data& iv);

Data sha256(const Data& data);
