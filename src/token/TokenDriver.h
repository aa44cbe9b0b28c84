#pragma once

#include "platform/TKTokenDriver.h"

// The plug-in's token driver: one Token per registered configuration.
class TokenDriver : public TKTokenDriver {
public:
    TKResult<std::shared_ptr<TKToken>> tokenForConfiguration(TKTokenDriver& driver,
                                                             const TKTokenConfiguration& configuration) override;
};
