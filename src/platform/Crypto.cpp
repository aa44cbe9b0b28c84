#include "platform/Crypto.h"

#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>

namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const EVP_CIPHER* cbcCipherForKeyLength(std::size_t length) {
    switch (length) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: return nullptr;
    }
}

// One pass of AES-CBC with PKCS#7 padding (OpenSSL's default), encrypting or decrypting.
std::optional<Data> aesCbc(const Data& input, const Data& key, const Data& iv, bool encrypt) {
    const EVP_CIPHER* cipher = cbcCipherForKeyLength(key.size());
    if (cipher == nullptr || iv.size() != 16) return std::nullopt;
    // EVP takes int lengths; anything larger is not a value this program ever holds.
    if (input.size() > static_cast<std::size_t>(INT32_MAX) - 32) return std::nullopt;

    CipherContext context(EVP_CIPHER_CTX_new());
    const auto fail = [] {
        ERR_clear_error();  // leave nothing on this thread's OpenSSL error queue
        return std::optional<Data>();
    };
    if (!context) return fail();
    if (EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1) return fail();

    Data output(input.size() + 16);  // one block more than the input, as the padding may add
    int written = 0;
    if (EVP_CipherUpdate(context.get(), output.data(), &written, input.data(), static_cast<int>(input.size())) != 1)
        return fail();
    int finalWritten = 0;
    if (EVP_CipherFinal_ex(context.get(), output.data() + written, &finalWritten) != 1) return fail();
    output.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(finalWritten));
    return output;
}

}  // namespace

std::optional<Data> aesEncrypt(const Data& data, const Data& key, const Data& iv) { return aesCbc(data, key, iv, true); }

std::optional<Data> aesDecrypt(const Data& data, const Data& key, const Data& iv) { return aesCbc(data, key, iv, false); }

Data sha256(const Data& data) {
    Data digest(32);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32) {
        // Only a broken OpenSSL installation gets here; the result is then empty rather than a wrong digest.
        ERR_clear_error();
        return {};
    }
    return digest;
}
