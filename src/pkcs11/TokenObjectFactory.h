#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pkcs11/CertificateInfo.h"
#include "pkcs11/TokenObject.h"

// The three objects of one virtual card: its certificate, the public key and the private key that signs,
// all sharing one CKA_ID and one label.
class TokenObjectFactory {
public:
    using HandleSource = std::function<CK_OBJECT_HANDLE()>;

    TokenObjectFactory(const CertificateInfo& certificate, std::string label, Data id)
        : certificate_(certificate), label_(std::move(label)), id_(std::move(id)) {}

    // Certificate, public key, private key, in this order, each under a fresh handle.
    std::vector<TokenObject> make(const HandleSource& nextHandle) const;

private:
    using Attributes = std::map<CK_ATTRIBUTE_TYPE, Data>;

    Attributes common(CK_OBJECT_CLASS objectClass) const;
    Attributes keyCommon(CK_OBJECT_CLASS objectClass) const;
    void addPublicValues(Attributes& attributes) const;
    TokenObject certificateObject(CK_OBJECT_HANDLE handle) const;
    TokenObject publicKeyObject(CK_OBJECT_HANDLE handle) const;
    TokenObject privateKeyObject(CK_OBJECT_HANDLE handle) const;

    const CertificateInfo& certificate_;
    std::string label_;
    Data id_;
};
