#include <gtest/gtest.h>

#include <string>

#include "platform/Crypto.h"

namespace {

Data fromHex(const std::string& hex) {
    Data data;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) data.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return data;
}

std::string toHex(const Data& data) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (auto byte : data) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

const Data kKey256 = dataFromString("01234567890123456789012345678901");  // 32 ASCII digits, as the token store's key
const Data kIv = dataFromString("0123456789012345");                    // 16 ASCII digits, as its IV

// Computed with: printf %s "$plaintext" | openssl enc -aes-256-cbc -K <hex of the key> -iv <hex of the IV> | xxd -p
TEST(CryptoTest, MatchesOpenSslEncWithTheTokenStoresKeyForm) {
    const Data plain = dataFromString("eyJhbGciOiJSUzI1NiJ9.access-token");
    const auto cipher = aesEncrypt(plain, kKey256, kIv);
    ASSERT_TRUE(cipher.has_value());
    EXPECT_EQ(toHex(*cipher), "bc1c5cdb86bf205088deaa4308e085c42064ce7ad5a21d5ea65a1e85bcf7f5f6c9767f9d8465893976edb6f78a3f3beb");
    const auto back = aesDecrypt(*cipher, kKey256, kIv);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, plain);
}

// NIST SP 800-38A F.2.5 (CBC-AES256.Encrypt), first block; OpenSSL adds one block of padding after it:
// printf 6bc1bee22e409f96e93d7e117393172a | xxd -r -p | openssl enc -aes-256-cbc -K 603d...0df4 -iv 0001...0e0f
TEST(CryptoTest, MatchesTheNistCbcVectorFollowedByAPaddingBlock) {
    const Data key = fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const Data iv = fromHex("000102030405060708090a0b0c0d0e0f");
    const Data plain = fromHex("6bc1bee22e409f96e93d7e117393172a");
    const auto cipher = aesEncrypt(plain, key, iv);
    ASSERT_TRUE(cipher.has_value());
    ASSERT_EQ(cipher->size(), 32u);
    EXPECT_EQ(toHex(Data(cipher->begin(), cipher->begin() + 16)), "f58c4c04d6e5f1ba779eabfb5f7bfbd6");
    EXPECT_EQ(toHex(*cipher), "f58c4c04d6e5f1ba779eabfb5f7bfbd6485a5c81519cf378fa36d42b8547edc0");
}

TEST(CryptoTest, KeyLengthSelectsAes128And192) {
    const Data plain = dataFromString("sixteen bytes!!!");
    for (std::size_t length : {16u, 24u, 32u}) {
        const Data key(length, 0x42);
        const auto cipher = aesEncrypt(plain, key, kIv);
        ASSERT_TRUE(cipher.has_value()) << length;
        const auto back = aesDecrypt(*cipher, key, kIv);
        ASSERT_TRUE(back.has_value()) << length;
        EXPECT_EQ(*back, plain);
    }
    // AES-128, NIST SP 800-38A F.2.1 first block.
    const auto cipher128 = aesEncrypt(fromHex("6bc1bee22e409f96e93d7e117393172a"),
                                      fromHex("2b7e151628aed2a6abf7158809cf4f3c"),
                                      fromHex("000102030405060708090a0b0c0d0e0f"));
    ASSERT_TRUE(cipher128.has_value());
    EXPECT_EQ(toHex(Data(cipher128->begin(), cipher128->begin() + 16)), "7649abac8119b246cee98e9b12e9197d");
    // AES-192, NIST SP 800-38A F.2.3 first block.
    const auto cipher192 = aesEncrypt(fromHex("6bc1bee22e409f96e93d7e117393172a"),
                                      fromHex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b"),
                                      fromHex("000102030405060708090a0b0c0d0e0f"));
    ASSERT_TRUE(cipher192.has_value());
    EXPECT_EQ(toHex(Data(cipher192->begin(), cipher192->begin() + 16)), "4f021db243bc633d7178183a9fa071e8");
}

TEST(CryptoTest, CipherTextLengthIsSixteenTimesNDiv16PlusOne) {
    for (std::size_t n : {0u, 15u, 16u, 17u, 31u, 32u}) {
        const Data plain(n, 'a');
        const auto cipher = aesEncrypt(plain, kKey256, kIv);
        ASSERT_TRUE(cipher.has_value()) << n;
        EXPECT_EQ(cipher->size(), 16 * (n / 16 + 1)) << n;
        const auto back = aesDecrypt(*cipher, kKey256, kIv);
        ASSERT_TRUE(back.has_value()) << n;
        EXPECT_EQ(*back, plain) << n;
    }
}

TEST(CryptoTest, EqualInputsGiveEqualCipherText) {
    const Data plain = dataFromString("same token");
    EXPECT_EQ(aesEncrypt(plain, kKey256, kIv), aesEncrypt(plain, kKey256, kIv));
}

TEST(CryptoTest, WrongKeyOrIvLengthIsAbsent) {
    const Data plain = dataFromString("token");
    for (std::size_t length : {0u, 1u, 15u, 17u, 23u, 25u, 31u, 33u, 64u}) {
        EXPECT_FALSE(aesEncrypt(plain, Data(length, 1), kIv).has_value()) << "key " << length;
        EXPECT_FALSE(aesDecrypt(Data(16, 0), Data(length, 1), kIv).has_value()) << "key " << length;
    }
    for (std::size_t length : {0u, 8u, 15u, 17u, 32u}) {
        EXPECT_FALSE(aesEncrypt(plain, kKey256, Data(length, 1)).has_value()) << "iv " << length;
        EXPECT_FALSE(aesDecrypt(Data(16, 0), kKey256, Data(length, 1)).has_value()) << "iv " << length;
    }
}

TEST(CryptoTest, BadPaddingAndBadLengthsAreAbsent) {
    const auto cipher = aesEncrypt(dataFromString("a token of some length"), kKey256, kIv);
    ASSERT_TRUE(cipher.has_value());

    // The last byte of the second-to-last block decides the last plaintext byte, which is the padding count:
    // making it 0 (never a valid count) must be refused.
    Data tampered = *cipher;
    const auto plainLast = aesDecrypt(*cipher, kKey256, kIv)->size() % 16;  // bytes of data in the last block
    const std::uint8_t padding = static_cast<std::uint8_t>(16 - plainLast);
    tampered[tampered.size() - 17] ^= padding;  // the last plaintext byte becomes padding ^ padding = 0
    EXPECT_FALSE(aesDecrypt(tampered, kKey256, kIv).has_value());

    EXPECT_FALSE(aesDecrypt(Data(17, 0x11), kKey256, kIv).has_value());  // 17 bytes
    EXPECT_FALSE(aesDecrypt(Data(), kKey256, kIv).has_value());          // nothing
    EXPECT_FALSE(aesDecrypt(Data(cipher->begin(), cipher->end() - 1), kKey256, kIv).has_value());
}

TEST(CryptoTest, WrongKeyDoesNotGiveThePlainText) {
    const Data plain = dataFromString("a token");
    const auto cipher = aesEncrypt(plain, kKey256, kIv);
    ASSERT_TRUE(cipher.has_value());
    Data otherKey = kKey256;
    otherKey[0] ^= 1;
    const auto back = aesDecrypt(*cipher, otherKey, kIv);
    EXPECT_TRUE(!back.has_value() || *back != plain);
}

TEST(CryptoTest, Sha256OfAbcAndOfNothing) {
    EXPECT_EQ(toHex(sha256(dataFromString("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(toHex(sha256(Data())), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
