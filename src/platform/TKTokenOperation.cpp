/*
 * Names each token operation for logs and descriptions.
 */
#include "platform/TKTokenOperation.h"

std::string description(TKTokenOperation operation) {
    switch (operation) {
    case TKTokenOperation::none: return "none";
    case TKTokenOperation::readData: return "readData";
    case TKTokenOperation::signData: return "signData";
    case TKTokenOperation::decryptData: return "decryptData";
    case TKTokenOperation::performKeyExchange: return "performKeyExchange";
    }
    // A value cast from an int outside the enumerators falls past the switch; for example, 7 gives
    // "TKTokenOperation(rawValue: 7)".
    return "TKTokenOperation(rawValue: " + std::to_string(static_cast<int>(operation)) + ")";
}
