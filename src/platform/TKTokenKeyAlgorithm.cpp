/*
 * Compares the stored algorithm and prints it as its number.
 */
#include "platform/TKTokenKeyAlgorithm.h"

// An empty optional equals no algorithm, so a default-made instance answers false for every
// argument.
bool TKTokenKeyAlgorithm::isAlgorithm(SecKeyAlgorithm algorithm) const { return algorithm_ == algorithm; }

std::string TKTokenKeyAlgorithm::description() const {
    const std::string algorithm = algorithm_ ? std::to_string(static_cast<int>(*algorithm_)) : "none";
    return "<TKTokenKeyAlgorithm: algorithm " + algorithm + ">";
}
