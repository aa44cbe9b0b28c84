#pragma once

#include <memory>

#include "platform/TKResult.h"

class TKToken;
class TKTokenConfiguration;

// The extension's entry object: the platform asks it for a token per registered configuration. Make it
// with std::make_shared, so that the tokens it creates can keep it alive.
class TKTokenDriver : public std::enable_shared_from_this<TKTokenDriver> {
public:
    virtual ~TKTokenDriver() = default;

    // tokenDriver:tokenForConfiguration:error:
    virtual TKResult<std::shared_ptr<TKToken>> tokenForConfiguration(TKTokenDriver& driver,
                                                                     const TKTokenConfiguration& configuration);
};
