#pragma once

#include <string>

enum class TKTokenOperation : int {
    none = 0,
    readData = 1,
    signData = 2,
    decryptData = 3,
    performKeyExchange = 4,
};

// The member's name ("signData"), or "TKTokenOperation(rawValue: N)" for a value that has none.
std::string description(TKTokenOperation operation);
