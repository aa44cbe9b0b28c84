#include "TokenTestEnvironment.h"

// Registered once for the whole program, before any test runs.
[[maybe_unused]] static testing::Environment* const tokenEnvironment =
    testing::AddGlobalTestEnvironment(&TokenTestEnvironment::shared());
