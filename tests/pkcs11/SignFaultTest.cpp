#include <openssl/pem.h>

#include "Pkcs11Fixture.h"
#include "SignatureVerifier.h"

namespace {

using Env = Pkcs11TestEnvironment;

class SignFaultTest : public Pkcs11Fixture {};

// Whatever goes wrong on the server's side, the caller gets CKR_FUNCTION_FAILED (never a PIN error that
// would send it back to a PIN prompt), the operation ends, and the next signature works again.
TEST_F(SignFaultTest, everyServerFaultFailsTheSignatureAndNothingMore) {
    const ServerFault faults[] = {ServerFault::Unauthorized, ServerFault::InternalError, ServerFault::CreatedWithBody,
                                  ServerFault::EmptyBody, ServerFault::DropConnection, ServerFault::RandomSignature};
    const Data message = dataFromString("faulty");
    for (const char* card : {Env::rsaName, Env::ecName}) {
        const CK_SESSION_HANDLE session = openSession(slotNamed(card));
        const CK_MECHANISM_TYPE type = card == Env::rsaName ? CKM_SHA256_RSA_PKCS : CKM_ECDSA_SHA256;
        for (ServerFault fault : faults) {
            SCOPED_TRACE(testing::Message() << card << " fault " << static_cast<int>(fault));
            server().setFault(fault);
            EXPECT_EQ(sign(session, type, message).rv, CKR_FUNCTION_FAILED);
            Data input = message;
            CK_BYTE signature[256];
            CK_ULONG length = sizeof signature;
            EXPECT_EQ(p11().C_Sign(session, input.data(), input.size(), signature, &length),
                      CKR_OPERATION_NOT_INITIALIZED);
            server().clearFaults();
            EXPECT_EQ(sign(session, type, message).rv, CKR_OK);
        }
    }
}

TEST_F(SignFaultTest, anUntrustedServerCertificateFailsTheSignature) {
    auto& untrusted = Pkcs11TestEnvironment::shared().untrustedServer();
    // An identity of each run's own: the server keeps the identities it was given for the whole program.
    static int runs = 0;
    const std::string identity = "professional-identity-" + std::to_string(++runs);
    const std::string instanceID = Env::instanceID(identity, "profesional");
    Env::registerIdentity(instanceID,
                          untrusted.addIdentity(identity, SignIdentityKind::Rsa, {"CN=Untrusted Signer"}).certificateDer());
    const CK_SESSION_HANDLE session = openSession(slotNamed("Untrusted Signer"));
    EXPECT_EQ(sign(session, CKM_SHA256_RSA_PKCS, dataFromString("to nobody")).rv, CKR_FUNCTION_FAILED);
    for (const auto& request : untrusted.requests()) EXPECT_NE(request.path, FakeAuthorityServer::kRawSignaturePath);
    Env::unregisterIdentity(instanceID);
}

// A card whose certificate is on P-384 while the server's key for the identity is on P-256: the answer is
// a valid r||s, but not one of this card's length.
TEST_F(SignFaultTest, aSignatureOfTheWrongLengthIsRefused) {
    KeyPointer p384(EVP_EC_gen("P-384"), EVP_PKEY_free);
    const std::string pem = server().authority().issueCertificate(p384.get(), {"CN=Wrong Curve Signer"});
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    CertificatePointer certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
    unsigned char* bytes = nullptr;
    const int length = i2d_X509(certificate.get(), &bytes);
    const Data der(bytes, bytes + length);
    OPENSSL_free(bytes);

    // Another registration of the EC identity, under a second access token that the server also accepts.
    server().acceptToken("second-access-token");
    const std::string instanceID = std::string("second-access-token|") + Env::ecIdentity + "|citizen";
    Env::registerIdentity(instanceID, der);
    const CK_SESSION_HANDLE session = openSession(slotNamed("Wrong Curve Signer"));
    EXPECT_EQ(sign(session, CKM_ECDSA_SHA256, dataFromString("wrong curve")).rv, CKR_FUNCTION_FAILED);
    EXPECT_EQ(signatureRequests(), 1u);
    Env::unregisterIdentity(instanceID);
}

}  // namespace
