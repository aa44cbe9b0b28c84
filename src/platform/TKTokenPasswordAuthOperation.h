#pragma once

#include <optional>
#include <string>

#include "platform/TKTokenAuthOperation.h"

// Authentication by a password that the platform asks the user for and puts into `password`.
class TKTokenPasswordAuthOperation : public TKTokenAuthOperation {
public:
    std::optional<std::string> password;
};
