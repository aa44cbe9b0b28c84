#include <openssl/pem.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/SecCertificate.h"
#include "support/TestCertificateAuthority.h"

namespace {

TEST(SecCertificateTest, SummaryIsTheCommonNameElseTheOrganisationElseTheFirstField) {
    struct Case {
        std::vector<std::string> subject;
        std::optional<std::string> summary;
    };
    const Case cases[] = {
        {{"C=ES", "O=Kalvor", "CN=MARÍA PÉREZ - 12345678Z"}, "MARÍA PÉREZ - 12345678Z"},
        {{"C=ES", "O=Kalvor", "OU=Firma"}, "Kalvor"},
        {{"C=ES", "serialNumber=IDCES-1"}, "ES"},
        {{}, std::nullopt},
    };
    const TestCertificateAuthority authority;
    KeyPointer key = TestCertificateAuthority::makeEcKey();
    for (const Case& c : cases) {
        auto certificate = SecCertificate::fromData(TestCertificateAuthority::derFromPem(authority.issueCertificate(key.get(), c.subject)));
        ASSERT_TRUE(certificate);
        EXPECT_EQ(certificate->subjectSummary(), c.summary);
    }
}

TEST(SecCertificateTest, OnlyExactlyOneDerCertificateIsACertificate) {
    const TestCertificateAuthority authority;
    KeyPointer key = TestCertificateAuthority::makeRsaKey();
    const Data der = TestCertificateAuthority::derFromPem(authority.issueCertificate(key.get(), {"CN=Someone"}));
    Data trailing = der;
    trailing.push_back(0);
    Data truncated(der.begin(), der.end() - 1);
    EXPECT_TRUE(SecCertificate::fromData(der));
    EXPECT_EQ(SecCertificate::fromData(der)->data(), der);
    for (const Data& bad : {Data{}, dataFromString("not a certificate"), trailing, truncated})
        EXPECT_FALSE(SecCertificate::fromData(bad));
}

TEST(SecCertificateTest, PublicKeyOfRsaAndEcCertificates) {
    const TestCertificateAuthority authority;
    KeyPointer rsa = TestCertificateAuthority::makeRsaKey(2048);
    KeyPointer ec = TestCertificateAuthority::makeEcKey();
    auto rsaKey = SecCertificate::fromData(TestCertificateAuthority::derFromPem(authority.issueCertificate(rsa.get(), {"CN=R"})))->publicKey();
    auto ecKey = SecCertificate::fromData(TestCertificateAuthority::derFromPem(authority.issueCertificate(ec.get(), {"CN=E"})))->publicKey();
    ASSERT_TRUE(rsaKey && ecKey);
    EXPECT_EQ(rsaKey->type, SecCertificate::KeyType::rsa);
    EXPECT_EQ(rsaKey->sizeInBits, 2048);
    EXPECT_EQ(rsaKey->externalRepresentation.at(0), 0x30);  // a DER SEQUENCE (RSAPublicKey)
    EXPECT_EQ(ecKey->type, SecCertificate::KeyType::ecSecPrimeRandom);
    EXPECT_EQ(ecKey->sizeInBits, 256);
    EXPECT_EQ(ecKey->externalRepresentation.size(), 65u);
    EXPECT_EQ(ecKey->externalRepresentation.at(0), 0x04);
}

}  // namespace
