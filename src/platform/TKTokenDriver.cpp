/*
 * Default driver behaviour: every token request is refused with notImplemented.
 */
#include "platform/TKTokenDriver.h"

TKResult<std::shared_ptr<TKToken>> TKTokenDriver::tokenForConfiguration(TKTokenDriver&, const TKTokenConfiguration&) {
    return TKError(TKError::Code::notImplemented);
}
