/*
 * Builds the error text as the coding path ("<root>" when empty), a colon and the description, and
 * keeps the kind and path.
 */
#include "DecodingError.h"

#include <utility>

namespace Vantreo {

DecodingError::DecodingError(Kind kind, std::string codingPath, const std::string& description)
    : std::runtime_error((codingPath.empty() ? std::string("<root>") : codingPath) + ": " + description),
      kind_(kind),
      codingPath_(std::move(codingPath)) {}

}  // namespace Vantreo
