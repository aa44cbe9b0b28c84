/*
 * Builds a card's three objects from its certificate: a certificate, a public key and a private
 * key, drawing handles from the caller's source in that order. All three share the class, token,
 * private, modifiable, label and ID attributes from common. The two keys add key type, subject and
 * the public values of an RSA or EC key, and each object then adds the attributes of its class.
 * Values are raw bytes: numbers in the host's CK_ULONG layout and flags as one byte.
 */
#include "pkcs11/TokenObjectFactory.h"

#include <cstring>

namespace {

// Copies the value's bytes in host order at the host's width of CK_ULONG, the layout in which
// PKCS#11 callers read ulong attributes.
Data ulongValue(CK_ULONG value) {
    Data bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// One byte, the size of CK_BBOOL.
Data flag(bool value) { return {static_cast<std::uint8_t>(value ? CK_TRUE : CK_FALSE)}; }

}  // namespace

std::vector<TokenObject> TokenObjectFactory::make(const HandleSource& nextHandle) const {
    std::vector<TokenObject> objects;
    // Handles are drawn in this order, and the private key must stay last, because
    // SlotToken::privateKeyHandle takes the last object.
    objects.push_back(certificateObject(nextHandle()));
    objects.push_back(publicKeyObject(nextHandle()));
    objects.push_back(privateKeyObject(nextHandle()));
    return objects;
}

TokenObjectFactory::Attributes TokenObjectFactory::common(CK_OBJECT_CLASS objectClass) const {
    return {
        {CKA_CLASS, ulongValue(objectClass)},
        {CKA_TOKEN, flag(true)},
        {CKA_PRIVATE, flag(false)},
        {CKA_MODIFIABLE, flag(false)},
        {CKA_LABEL, dataFromString(label_)},
        {CKA_ID, id_},
    };
}

TokenObjectFactory::Attributes TokenObjectFactory::keyCommon(CK_OBJECT_CLASS objectClass) const {
    Attributes attributes = common(objectClass);
    attributes.insert({
        {CKA_KEY_TYPE, ulongValue(certificate_.keyType)},
        {CKA_SUBJECT, certificate_.subject},
        {CKA_LOCAL, flag(false)},
        {CKA_DERIVE, flag(false)},
        {CKA_KEY_GEN_MECHANISM, ulongValue(CK_UNAVAILABLE_INFORMATION)},
    });
    addPublicValues(attributes);
    return attributes;
}

void TokenObjectFactory::addPublicValues(Attributes& attributes) const {
    // Any key type other than EC is treated as RSA. Its bit count is stored as a CK_ULONG, like
    // the other numbers.
    if (certificate_.keyType == CKK_EC) {
        attributes[CKA_EC_PARAMS] = certificate_.ecParams;
        attributes[CKA_EC_POINT] = certificate_.ecPoint;
        return;
    }
    attributes[CKA_MODULUS] = certificate_.modulus;
    attributes[CKA_PUBLIC_EXPONENT] = certificate_.publicExponent;
    attributes[CKA_MODULUS_BITS] = ulongValue(static_cast<CK_ULONG>(certificate_.keyBits));
}

TokenObject TokenObjectFactory::certificateObject(CK_OBJECT_HANDLE handle) const {
    Attributes attributes = common(CKO_CERTIFICATE);
    // insert keeps a key that is already present, so none of these entries could replace one from
    // common; none of them overlaps it. Category 1 is the standard's token-user category.
    attributes.insert({
        {CKA_CERTIFICATE_TYPE, ulongValue(CKC_X_509)},
        {CKA_VALUE, certificate_.der},
        {CKA_SUBJECT, certificate_.subject},
        {CKA_ISSUER, certificate_.issuer},
        {CKA_SERIAL_NUMBER, certificate_.serialNumber},
        {CKA_TRUSTED, flag(false)},
        {CKA_CERTIFICATE_CATEGORY, ulongValue(1)},
    });
    return TokenObject(handle, std::move(attributes));
}

TokenObject TokenObjectFactory::publicKeyObject(CK_OBJECT_HANDLE handle) const {
    Attributes attributes = keyCommon(CKO_PUBLIC_KEY);
    attributes.insert({
        {CKA_VERIFY, flag(true)},
        {CKA_VERIFY_RECOVER, flag(false)},
        {CKA_ENCRYPT, flag(false)},
        {CKA_WRAP, flag(false)},
        {CKA_TRUSTED, flag(false)},
    });
    return TokenObject(handle, std::move(attributes));
}

// The private key lives on the authority's server: it signs through the session and nothing of it but
// its public half can be read.
TokenObject TokenObjectFactory::privateKeyObject(CK_OBJECT_HANDLE handle) const {
    Attributes attributes = keyCommon(CKO_PRIVATE_KEY);
    attributes.insert({
        {CKA_SIGN, flag(true)},
        {CKA_SIGN_RECOVER, flag(false)},
        {CKA_DECRYPT, flag(false)},
        {CKA_UNWRAP, flag(false)},
        {CKA_SENSITIVE, flag(true)},
        {CKA_EXTRACTABLE, flag(false)},
        {CKA_ALWAYS_SENSITIVE, flag(true)},
        {CKA_NEVER_EXTRACTABLE, flag(true)},
        {CKA_ALWAYS_AUTHENTICATE, flag(false)},
        {CKA_WRAP_WITH_TRUSTED, flag(false)},
    });
    // TokenObject::read refuses these types as sensitive before looking in the map, even though
    // none of them is stored. Asking the private key for CKA_VALUE therefore answers
    // CKR_ATTRIBUTE_SENSITIVE rather than CKR_ATTRIBUTE_TYPE_INVALID.
    const std::set<CK_ATTRIBUTE_TYPE> secret = {CKA_VALUE,    CKA_PRIVATE_EXPONENT, CKA_PRIME_1,    CKA_PRIME_2,
                                                CKA_EXPONENT_1, CKA_EXPONENT_2,     CKA_COEFFICIENT};
    return TokenObject(handle, std::move(attributes), secret);
}
