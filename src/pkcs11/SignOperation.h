#pragma once

#include <memory>

#include <openssl/evp.h>

#include "pkcs11/Mechanism.h"
#include "pkcs11/SlotToken.h"
#include "platform/Data.h"

class TKTokenSession;

// One signature in progress: collects the data (hashing it on the way when the mechanism hashes), then
// has the token session sign it. The signature's length is known before the server is asked.
class SignOperation {
public:
    SignOperation(Mechanism mechanism, std::shared_ptr<const SlotToken> token);

    void update(const CK_BYTE* data, CK_ULONG length);
    std::size_t signatureLength() const { return token_->certificate().signatureLength(); }
    // Asks the server. CKR_DATA_LEN_RANGE for raw input the key cannot take, CKR_FUNCTION_FAILED when the
    // session refuses or the server's answer is not a signature of this key's length.
    Data finish(TKTokenSession& session);

private:
    using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

    Data input();
    Data normalised(Data signature) const;

    Mechanism mechanism_;
    std::shared_ptr<const SlotToken> token_;
    DigestContext digest_{nullptr, EVP_MD_CTX_free};
    Data collected_;
};
