/*
 * Answers searches and attribute reads for one card object from its fixed attribute map. matches
 * compares a template byte for byte, and read fills each requested attribute in turn while keeping
 * the first error it meets.
 */
#include "pkcs11/TokenObject.h"

#include <algorithm>
#include <cstring>

bool TokenObject::matches(const CK_ATTRIBUTE* attributes, CK_ULONG count) const {
    for (CK_ULONG index = 0; index < count; ++index) {
        const CK_ATTRIBUTE& wanted = attributes[index];
        const auto found = attributes_.find(wanted.type);
        // A size mismatch fails before any bytes are compared. A zero-length template value
        // therefore matches only an empty stored value, and it may come with a null pointer.
        if (found == attributes_.end() || found->second.size() != wanted.ulValueLen) return false;
        if (wanted.ulValueLen > 0 && (wanted.pValue == nullptr ||
                                      std::memcmp(found->second.data(), wanted.pValue, wanted.ulValueLen) != 0))
            return false;
    }
    return true;
}

CK_RV TokenObject::read(CK_ATTRIBUTE* attributes, CK_ULONG count) const {
    CK_RV result = CKR_OK;
    for (CK_ULONG index = 0; index < count; ++index) {
        const CK_RV rv = readOne(attributes[index]);
        // An error does not stop the loop: later attributes still get their lengths or values.
        if (result == CKR_OK) result = rv;
    }
    return result;
}

CK_RV TokenObject::readOne(CK_ATTRIBUTE& attribute) const {
    if (sensitive_.contains(attribute.type)) {
        attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
        return CKR_ATTRIBUTE_SENSITIVE;
    }
    const auto found = attributes_.find(attribute.type);
    if (found == attributes_.end()) {
        attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
        return CKR_ATTRIBUTE_TYPE_INVALID;
    }
    const Data& value = found->second;
    // A null buffer is a length query and succeeds with the value's size.
    if (attribute.pValue == nullptr) {
        attribute.ulValueLen = value.size();
        return CKR_OK;
    }
    if (attribute.ulValueLen < value.size()) {
        attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
        return CKR_BUFFER_TOO_SMALL;
    }
    std::copy(value.begin(), value.end(), static_cast<std::uint8_t*>(attribute.pValue));
    attribute.ulValueLen = value.size();
    return CKR_OK;
}
