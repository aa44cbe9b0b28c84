/*
 * Drives the module's PKCS#11 function list against the fixture's two cards, one RSA and one EC.
 * The tests cover the mechanisms each card lists, signing with every one of them, length queries,
 * multi-part signing, and the calls the module refuses. Each signature is checked with
 * SignatureVerifier against the card's own certificate. signatureRequests() counts the signing
 * requests that reached the server, which shows which calls cost a request and which are answered
 * locally.
 */
#include "Pkcs11Fixture.h"
#include "SignatureVerifier.h"

namespace {

using Env = Pkcs11TestEnvironment;

// A DER DigestInfo for SHA-256, as callers of CKM_RSA_PKCS hand it over.
Data digestInfo(const Data& data) {
    Data info{0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    // The prefix is followed by whatever SignatureVerifier gives as the signed bytes of the
    // hashing mechanism. The verifier then checks CKM_RSA_PKCS against this same input.
    const Data digest = SignatureVerifier::signedBytes(CKM_SHA256_RSA_PKCS, data);
    info.insert(info.end(), digest.begin(), digest.end());
    return info;
}

// What the caller passes for the mechanism: the message, or the prepared digest for the raw mechanisms.
Data callerInput(CK_MECHANISM_TYPE mechanism, const Data& message) {
    // The raw mechanisms sign what they are given, so the caller prepares the hash first: a
    // DigestInfo for RSA, a bare SHA-256 hash for ECDSA. Every other mechanism hashes the message
    // itself.
    if (mechanism == CKM_RSA_PKCS) return digestInfo(message);
    if (mechanism == CKM_ECDSA) return SignatureVerifier::signedBytes(CKM_ECDSA_SHA256, message);
    return message;
}

class MechanismSignTest : public Pkcs11Fixture {
protected:
    const Data message = dataFromString("the document to sign");

    // Gives an empty Data when the certificate or its value is missing, so the verifier fails
    // instead of the test stopping here.
    static Data certificateOf(CK_SESSION_HANDLE session) {
        return attribute(session, objectOfClass(session, CKO_CERTIFICATE), CKA_VALUE).value_or(Data{});
    }
};

// The order of the mechanisms is compared too. Each mechanism's minimum and maximum key size must
// both equal the card's key bits.
TEST_F(MechanismSignTest, listsTheMechanismsTheSessionSupportsForTheKeyType) {
    struct Row {
        const char* card;
        std::vector<CK_MECHANISM_TYPE> mechanisms;
        CK_ULONG keyBits;
    };
    const Row rows[] = {
        {Env::rsaName,
         {CKM_RSA_PKCS, CKM_SHA1_RSA_PKCS, CKM_SHA256_RSA_PKCS, CKM_SHA384_RSA_PKCS, CKM_SHA512_RSA_PKCS},
         2048},
        {Env::ecName,
         {CKM_ECDSA, CKM_ECDSA_SHA1, CKM_ECDSA_SHA256, CKM_ECDSA_SHA384, CKM_ECDSA_SHA512},
         256},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.card);
        const CK_SLOT_ID slot = slotNamed(row.card);
        EXPECT_EQ(mechanisms(slot), row.mechanisms);
        for (CK_MECHANISM_TYPE type : row.mechanisms) {
            CK_MECHANISM_INFO info{};
            ASSERT_EQ(p11().C_GetMechanismInfo(slot, type, &info), CKR_OK);
            EXPECT_EQ(info.ulMinKeySize, row.keyBits);
            EXPECT_EQ(info.ulMaxKeySize, row.keyBits);
            EXPECT_EQ(info.flags & CKF_SIGN, CKF_SIGN);
        }
        CK_MECHANISM_INFO info{};
        // PSS is not offered even for the RSA card.
        EXPECT_EQ(p11().C_GetMechanismInfo(slot, CKM_SHA256_RSA_PKCS_PSS, &info), CKR_MECHANISM_INVALID);
        CK_MECHANISM_TYPE one = 0;
        CK_ULONG count = 1;
        // A one-entry buffer is too small for five mechanisms. The call must still report the full
        // count, 5.
        EXPECT_EQ(p11().C_GetMechanismList(slot, &one, &count), CKR_BUFFER_TOO_SMALL);
        EXPECT_EQ(count, row.mechanisms.size());
    }
}

// Loops over the module's own list, so any mechanism added to it is tested without changing this
// test.
TEST_F(MechanismSignTest, everyListedMechanismSignsWhatTheCertificateVerifies) {
    for (const char* card : {Env::rsaName, Env::ecName}) {
        const CK_SLOT_ID slot = slotNamed(card);
        const CK_SESSION_HANDLE session = openSession(slot);
        const SignatureVerifier verifier(certificateOf(session));
        for (CK_MECHANISM_TYPE type : mechanisms(slot)) {
            SCOPED_TRACE(testing::Message() << card << " mechanism " << std::hex << type);
            const Data input = callerInput(type, message);
            const Signed result = sign(session, type, input);
            ASSERT_EQ(result.rv, CKR_OK);
            EXPECT_TRUE(verifier.verify(type, input, result.signature));
        }
    }
}

// Both length queries, a null buffer and a buffer one byte short, must report the length, cost no
// request and leave the operation active. The call that fills the buffer ends the operation, so
// the fourth C_Sign finds none.
TEST_F(MechanismSignTest, lengthAnswersCostNoRequestAndKeepTheOperation) {
    for (const char* card : {Env::rsaName, Env::ecName}) {
        SCOPED_TRACE(card);
        server().clearRequests();
        const CK_SESSION_HANDLE session = openSession(slotNamed(card));
        const CK_MECHANISM_TYPE type = card == Env::rsaName ? CKM_SHA256_RSA_PKCS : CKM_ECDSA_SHA256;
        const CK_ULONG expected = card == Env::rsaName ? 256 : 64;
        CK_MECHANISM mechanism{type, nullptr, 0};
        ASSERT_EQ(p11().C_SignInit(session, &mechanism, objectOfClass(session, CKO_PRIVATE_KEY)), CKR_OK);
        Data input = message;
        CK_ULONG length = 0;
        EXPECT_EQ(p11().C_Sign(session, input.data(), input.size(), nullptr, &length), CKR_OK);
        EXPECT_EQ(length, expected);
        Data signature(expected);
        length = expected - 1;
        EXPECT_EQ(p11().C_Sign(session, input.data(), input.size(), signature.data(), &length), CKR_BUFFER_TOO_SMALL);
        EXPECT_EQ(length, expected);
        EXPECT_EQ(signatureRequests(), 0u);
        ASSERT_EQ(p11().C_Sign(session, input.data(), input.size(), signature.data(), &length), CKR_OK);
        EXPECT_EQ(signatureRequests(), 1u);
        EXPECT_TRUE(SignatureVerifier(certificateOf(session)).verify(type, input, signature));
        EXPECT_EQ(p11().C_Sign(session, input.data(), input.size(), signature.data(), &length),
                  CKR_OPERATION_NOT_INITIALIZED);
    }
}

TEST_F(MechanismSignTest, signUpdateAndFinalGiveWhatSignGives) {
    for (CK_MECHANISM_TYPE type : {CKM_SHA256_RSA_PKCS, CKM_ECDSA_SHA384}) {
        SCOPED_TRACE(type);
        const CK_SESSION_HANDLE session = openSession(slotNamed(type == CKM_SHA256_RSA_PKCS ? Env::rsaName : Env::ecName));
        CK_MECHANISM mechanism{type, nullptr, 0};
        ASSERT_EQ(p11().C_SignInit(session, &mechanism, objectOfClass(session, CKO_PRIVATE_KEY)), CKR_OK);
        // Splits the message after 7 bytes, so the signature spans two C_SignUpdate calls.
        Data first(message.begin(), message.begin() + 7);
        Data rest(message.begin() + 7, message.end());
        ASSERT_EQ(p11().C_SignUpdate(session, first.data(), first.size()), CKR_OK);
        ASSERT_EQ(p11().C_SignUpdate(session, rest.data(), rest.size()), CKR_OK);
        CK_ULONG length = 0;
        // A null buffer on C_SignFinal asks only for the length and keeps the operation, so the
        // next call can finish it.
        ASSERT_EQ(p11().C_SignFinal(session, nullptr, &length), CKR_OK);
        Data parts(length);
        ASSERT_EQ(p11().C_SignFinal(session, parts.data(), &length), CKR_OK);
        EXPECT_TRUE(SignatureVerifier(certificateOf(session)).verify(type, message, parts));
        // PKCS#1 v1.5 is deterministic, so the one-part signature must be byte for byte the same.
        if (type == CKM_SHA256_RSA_PKCS) {
            // C_SignFinal ended the multi-part operation, so the same session can start a one-part
            // sign.
            EXPECT_EQ(sign(session, type, message).signature, parts);
        }
    }
}

TEST_F(MechanismSignTest, signInitRefusesOtherKeysAndMechanisms) {
    const CK_SESSION_HANDLE rsa = openSession(slotNamed(Env::rsaName));
    const CK_SESSION_HANDLE ec = openSession(slotNamed(Env::ecName));
    struct Row {
        CK_SESSION_HANDLE session;
        CK_MECHANISM_TYPE mechanism;
        CK_OBJECT_HANDLE key;
        CK_RV expected;
    };
    // The rows refuse, in turn: handles that are not private keys, the EC card's private key used
    // through the RSA session, mechanisms neither card lists, and a mechanism of the other key
    // type.
    const Row rows[] = {
        {rsa, CKM_SHA256_RSA_PKCS, objectOfClass(rsa, CKO_CERTIFICATE), CKR_KEY_HANDLE_INVALID},
        {rsa, CKM_SHA256_RSA_PKCS, objectOfClass(rsa, CKO_PUBLIC_KEY), CKR_KEY_HANDLE_INVALID},
        {rsa, CKM_SHA256_RSA_PKCS, objectOfClass(ec, CKO_PRIVATE_KEY), CKR_KEY_HANDLE_INVALID},
        {rsa, CKM_SHA256_RSA_PKCS_PSS, objectOfClass(rsa, CKO_PRIVATE_KEY), CKR_MECHANISM_INVALID},
        {rsa, CKM_SHA224_RSA_PKCS, objectOfClass(rsa, CKO_PRIVATE_KEY), CKR_MECHANISM_INVALID},
        {rsa, CKM_ECDSA, objectOfClass(rsa, CKO_PRIVATE_KEY), CKR_MECHANISM_INVALID},
        {ec, CKM_RSA_PKCS, objectOfClass(ec, CKO_PRIVATE_KEY), CKR_MECHANISM_INVALID},
    };
    for (const Row& row : rows) {
        CK_MECHANISM mechanism{row.mechanism, nullptr, 0};
        EXPECT_EQ(p11().C_SignInit(row.session, &mechanism, row.key), row.expected) << std::hex << row.mechanism;
    }
    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
    ASSERT_EQ(p11().C_SignInit(rsa, &mechanism, objectOfClass(rsa, CKO_PRIVATE_KEY)), CKR_OK);
    // A second C_SignInit while one is active is refused without ending the first.
    EXPECT_EQ(p11().C_SignInit(rsa, &mechanism, objectOfClass(rsa, CKO_PRIVATE_KEY)), CKR_OPERATION_ACTIVE);
}

TEST_F(MechanismSignTest, rawRsaInputLongerThanTheKeyTakesIsRefused) {
    const CK_SESSION_HANDLE session = openSession(slotNamed(Env::rsaName));
    // PKCS#1 v1.5 padding takes at least 11 bytes of a 256-byte modulus, so at most 245 bytes fit.
    // 246 bytes is one too many and is refused before any request is sent.
    EXPECT_EQ(sign(session, CKM_RSA_PKCS, Data(246, 0x11)).rv, CKR_DATA_LEN_RANGE);
    EXPECT_EQ(signatureRequests(), 0u);
}

TEST_F(MechanismSignTest, functionsBeyondSigningAreRefused) {
    const CK_SESSION_HANDLE session = openSession(slotNamed(Env::ecName));
    const CK_OBJECT_HANDLE key = objectOfClass(session, CKO_PRIVATE_KEY);
    CK_MECHANISM mechanism{CKM_ECDH1_DERIVE, nullptr, 0};
    // Decryption is never started, so C_Decrypt reports no operation. Verification, random bytes
    // and slot events are not provided. None of these calls reaches the server.
    EXPECT_EQ(p11().C_Decrypt(session, nullptr, 0, nullptr, nullptr), CKR_OPERATION_NOT_INITIALIZED);
    EXPECT_EQ(p11().C_VerifyInit(session, &mechanism, key), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(p11().C_GenerateRandom(session, nullptr, 0), CKR_RANDOM_NO_RNG);
    EXPECT_EQ(p11().C_WaitForSlotEvent(0, nullptr, nullptr), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(signatureRequests(), 0u);
}

}  // namespace
