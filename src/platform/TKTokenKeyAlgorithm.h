#pragma once

#include <optional>
#include <string>

#include "platform/SecKeyAlgorithm.h"

// The algorithm of a token request. It can only be asked whether it is a given key algorithm: it answers
// yes for exactly the one it was made from, and for none when it was made from nothing.
class TKTokenKeyAlgorithm {
public:
    TKTokenKeyAlgorithm() = default;
    explicit TKTokenKeyAlgorithm(SecKeyAlgorithm algorithm) : algorithm_(algorithm) {}
    virtual ~TKTokenKeyAlgorithm() = default;

    virtual bool isAlgorithm(SecKeyAlgorithm algorithm) const;
    // "<TKTokenKeyAlgorithm: algorithm N>" with the algorithm's number, or "none".
    virtual std::string description() const;

private:
    std::optional<SecKeyAlgorithm> algorithm_;
};
