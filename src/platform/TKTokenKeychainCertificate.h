#pragma once

#include <memory>
#include <string>

#include "platform/Data.h"
#include "platform/SecCertificate.h"
#include "platform/TKTokenKeychainItem.h"

class TKTokenKeychainCertificate : public TKTokenKeychainItem {
public:
    TKTokenKeychainCertificate(const SecCertificate& certificate, std::string objectID)
        : TKTokenKeychainItem(std::move(objectID)), data_(certificate.data()) {}

    // The certificate's DER bytes.
    const Data& data() const { return data_; }

private:
    Data data_;
};
