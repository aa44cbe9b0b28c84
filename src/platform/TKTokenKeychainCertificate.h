/*
 * A token item that holds a certificate under its object identifier. Its DER bytes are what the
 * platform reads for the certificate.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/Data.h"
#include "platform/SecCertificate.h"
#include "platform/TKTokenKeychainItem.h"

class TKTokenKeychainCertificate : public TKTokenKeychainItem {
public:
    // The identifier is moved into the base item; the certificate is kept in the item's own
    // SecCertificate.
    TKTokenKeychainCertificate(const SecCertificate& certificate, std::string objectID)
        : TKTokenKeychainItem(std::move(objectID)), certificate_(certificate) {}

    // The certificate's DER bytes.
    const Data& data() const { return certificate_.data(); }
    const SecCertificate& certificate() const { return certificate_; }

private:
    SecCertificate certificate_;
};
