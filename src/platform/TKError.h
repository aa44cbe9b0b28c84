#pragma once

#include <string>

// An error of the token layer's domain. Token operations hand it back as a value; nothing is thrown.
class TKError {
public:
    enum class Code : int {
        notImplemented = -1,
        communicationError = -2,
        corruptedData = -3,
        canceledByUser = -4,
        authenticationFailed = -5,
        objectNotFound = -6,
        tokenNotFound = -7,
        badParameter = -8,
        authenticationNeeded = -9,
    };

    static constexpr const char* domain = "TKErrorDomain";

    explicit TKError(Code code) : code_(code) {}
    Code code() const { return code_; }
    bool operator==(const TKError&) const = default;

private:
    Code code_;
};
