#pragma once

#include <map>
#include <set>

#include <p11-kit/pkcs11.h>

#include "platform/Data.h"

// One object of a virtual card: a read-only set of attribute values under a handle. Attributes that the
// object has but never reveals (a private key's secret parts) are known as sensitive.
class TokenObject {
public:
    TokenObject(CK_OBJECT_HANDLE handle, std::map<CK_ATTRIBUTE_TYPE, Data> attributes,
                std::set<CK_ATTRIBUTE_TYPE> sensitive = {})
        : handle_(handle), attributes_(std::move(attributes)), sensitive_(std::move(sensitive)) {}

    CK_OBJECT_HANDLE handle() const { return handle_; }
    bool isKey() const { return attributes_.contains(CKA_KEY_TYPE); }
    // True when every attribute of the template is present with exactly the given value.
    bool matches(const CK_ATTRIBUTE* attributes, CK_ULONG count) const;
    // C_GetAttributeValue for this object: fills what fits, marks the rest unavailable, and answers the
    // first of CKR_ATTRIBUTE_SENSITIVE, CKR_ATTRIBUTE_TYPE_INVALID, CKR_BUFFER_TOO_SMALL it met, or CKR_OK.
    CK_RV read(CK_ATTRIBUTE* attributes, CK_ULONG count) const;

private:
    CK_RV readOne(CK_ATTRIBUTE& attribute) const;

    CK_OBJECT_HANDLE handle_;
    std::map<CK_ATTRIBUTE_TYPE, Data> attributes_;
    std::set<CK_ATTRIBUTE_TYPE> sensitive_;
};
