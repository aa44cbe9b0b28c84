#include "pkcs11/SignOperation.h"

#include "pkcs11/Pkcs11Error.h"
#include "platform/TKTokenSession.h"

namespace {

// PKCS#1 v1.5 type 1 padding takes at least eleven bytes of the modulus.
constexpr std::size_t pkcs1Overhead = 11;

}  // namespace

SignOperation::SignOperation(Mechanism mechanism, std::shared_ptr<const SlotToken> token)
    : mechanism_(mechanism), token_(std::move(token)) {
    if (mechanism_.digest == nullptr) return;
    std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, mechanism_.digest, nullptr), EVP_MD_free);
    digest_.reset(EVP_MD_CTX_new());
    require(md && digest_ && EVP_DigestInit_ex(digest_.get(), md.get(), nullptr) == 1, CKR_FUNCTION_FAILED);
}

void SignOperation::update(const CK_BYTE* data, CK_ULONG length) {
    if (length == 0) return;
    if (digest_) {
        require(EVP_DigestUpdate(digest_.get(), data, length) == 1, CKR_FUNCTION_FAILED);
        return;
    }
    collected_.insert(collected_.end(), data, data + length);
}

Data SignOperation::input() {
    if (!digest_) return collected_;
    Data digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    require(EVP_DigestFinal_ex(digest_.get(), digest.data(), &length) == 1, CKR_FUNCTION_FAILED);
    digest.resize(length);
    return digest;
}

Data SignOperation::finish(TKTokenSession& session) {
    const Data bytes = input();
    if (mechanism_.type == CKM_RSA_PKCS)
        require(bytes.size() + pkcs1Overhead <= signatureLength(), CKR_DATA_LEN_RANGE);
    // The token layer answers every failure (a refused or expired access token included) with its
    // authentication-needed error. CKR_FUNCTION_FAILED makes programs report that the signature failed;
    // CKR_USER_NOT_LOGGED_IN or a CKR_PIN_* code would send them back to a PIN prompt that this card
    // does not have, over and over.
    const TKResult<Data> signature =
        session.signData(session, bytes, token_->keyObjectID(), TKTokenKeyAlgorithm(mechanism_.algorithm));
    require(signature.hasValue(), CKR_FUNCTION_FAILED);
    return normalised(signature.value());
}

// ECDSA answers must already be r||s at full width. An RSA signature is an integer below the modulus, so
// a server that drops leading zero bytes is given them back.
Data SignOperation::normalised(Data signature) const {
    const std::size_t length = signatureLength();
    require(!signature.empty() && signature.size() <= length, CKR_FUNCTION_FAILED);
    if (mechanism_.keyType == CKK_EC) require(signature.size() == length, CKR_FUNCTION_FAILED);
    signature.insert(signature.begin(), length - signature.size(), 0);
    return signature;
}
