/*
 * Tests what the PKCS#11 module shows through its slots, tokens, objects and sessions, against the
 * RSA and EC identities that the shared environment registers. Each test drives the module through
 * fixture helpers such as `slots`, `slotNamed`, `openSession`, `objectOfClass`, `findObjects` and
 * `attribute`. The local helpers parse certificates with OpenSSL and read fixed-width,
 * blank-padded PKCS#11 text fields. Tests that add an identity unregister it before ending, so
 * other tests still see the two original slots. One test finalizes and reinitialises the module in
 * place.
 */
#include <set>

#include <openssl/x509.h>

#include "Pkcs11Fixture.h"

namespace {

using Env = Pkcs11TestEnvironment;

// Re-encodes the certificate's subject name as DER so it can be compared byte for byte with
// `CKA_SUBJECT`. Only the local cursor moves, and the caller's bytes are left untouched.
Data subjectOf(const Data& der) {
    const unsigned char* cursor = der.data();
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    unsigned char* bytes = nullptr;
    const int length = i2d_X509_NAME(X509_get_subject_name(certificate), &bytes);
    Data subject(bytes, bytes + length);
    OPENSSL_free(bytes);
    X509_free(certificate);
    return subject;
}

// A plain byte search for the needle's characters without any terminator; an empty haystack never
// contains a non-empty needle.
bool contains(const Data& haystack, const std::string& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// PKCS#11 text fields are blank-padded to a fixed width with no terminator, so exactly `width`
// bytes are taken. For example, width 7 covers a six-letter name plus one padding blank.
std::string field(const unsigned char* bytes, std::size_t width) {
    return std::string(reinterpret_cast<const char*>(bytes), width);
}

class SlotObjectTest : public Pkcs11Fixture {};

TEST_F(SlotObjectTest, showsOneTokenPerRegisteredIdentity) {
    const auto ids = slots();
    // Exactly the two identities from the environment's `SetUp`; a registration left behind by
    // another test would make this three.
    ASSERT_EQ(ids.size(), 2u);
    std::set<std::string> labels;
    for (CK_SLOT_ID slot : ids) {
        labels.insert(tokenLabel(slot));
        CK_SLOT_INFO slotInfo{};
        ASSERT_EQ(p11().C_GetSlotInfo(slot, &slotInfo), CKR_OK);
        EXPECT_EQ(field(slotInfo.slotDescription, 20), "Vantreo virtual card");
        EXPECT_EQ(slotInfo.flags & CKF_TOKEN_PRESENT, CKF_TOKEN_PRESENT);
        CK_TOKEN_INFO info{};
        ASSERT_EQ(p11().C_GetTokenInfo(slot, &info), CKR_OK);
        EXPECT_EQ(field(info.manufacturerID, 7), "Kalvor ");
        EXPECT_EQ(field(info.model, 8), "Vantreo ");
        // Compared whole, so no flag other than "initialized" may be set, such as one asking for a
        // login or a PIN.
        EXPECT_EQ(info.flags, CKF_TOKEN_INITIALIZED);
        EXPECT_EQ(info.ulMaxSessionCount, CK_EFFECTIVELY_INFINITE);
        // The serial number may be anything except all blanks.
        EXPECT_NE(field(info.serialNumber, 16), std::string(16, ' '));
    }
    EXPECT_EQ(labels, (std::set<std::string>{Env::rsaName, Env::ecName}));
    CK_INFO info{};
    ASSERT_EQ(p11().C_GetInfo(&info), CKR_OK);
    EXPECT_EQ(info.cryptokiVersion.major, 2);
    EXPECT_EQ(info.cryptokiVersion.minor, 40);
    EXPECT_EQ(field(info.libraryDescription, 14), "Vantreo token ");
}

TEST_F(SlotObjectTest, everyCardHoldsCertificatePublicAndPrivateKeyWithOneId) {
    struct Card {
        const char* name;
        const char* identity;
        CK_KEY_TYPE keyType;
    };
    // Each row ties a slot label to the server identity and the key type its objects must report.
    for (const Card& card : {Card{Env::rsaName, Env::rsaIdentity, CKK_RSA}, Card{Env::ecName, Env::ecIdentity, CKK_EC}}) {
        SCOPED_TRACE(card.name);
        const CK_SESSION_HANDLE session = openSession(slotNamed(card.name));
        // The server's certificate for the identity is the reference the token's `CKA_VALUE` must
        // equal byte for byte.
        const Data der = server().identity(card.identity).certificateDer();
        const CK_OBJECT_HANDLE certificate = objectOfClass(session, CKO_CERTIFICATE);
        const CK_OBJECT_HANDLE publicKey = objectOfClass(session, CKO_PUBLIC_KEY);
        const CK_OBJECT_HANDLE privateKey = objectOfClass(session, CKO_PRIVATE_KEY);
        // An empty template matches every object, so each card holds exactly the certificate and
        // the two keys.
        EXPECT_EQ(findObjects(session, {}).size(), 3u);
        EXPECT_EQ(attribute(session, certificate, CKA_VALUE), der);
        EXPECT_EQ(ulongAttribute(session, certificate, CKA_CERTIFICATE_TYPE), CKC_X_509);
        EXPECT_EQ(ulongAttribute(session, certificate, CKA_CERTIFICATE_CATEGORY), 1u);
        EXPECT_TRUE(attribute(session, certificate, CKA_ISSUER));
        // `value_or` followed by `at(0)` turns a missing attribute into a thrown
        // `std::out_of_range`, which gtest reports as a failure instead of indexing into nothing.
        EXPECT_EQ(attribute(session, certificate, CKA_SERIAL_NUMBER).value_or(Data{}).at(0), 0x02);
        for (CK_OBJECT_HANDLE object : {certificate, publicKey, privateKey}) {
            // All three objects carry the bare identity name as `CKA_ID`, not the instance ID, and
            // the certificate's common name as their label.
            EXPECT_EQ(attribute(session, object, CKA_ID), dataFromString(card.identity));
            EXPECT_EQ(attribute(session, object, CKA_LABEL), dataFromString(card.name));
            EXPECT_EQ(attribute(session, object, CKA_SUBJECT), subjectOf(der));
        }
        for (CK_OBJECT_HANDLE key : {publicKey, privateKey}) {
            EXPECT_EQ(ulongAttribute(session, key, CKA_KEY_TYPE), card.keyType);
            if (card.keyType == CKK_RSA) {
                EXPECT_EQ(ulongAttribute(session, key, CKA_MODULUS_BITS), 2048u);
                // A 2048-bit modulus takes 2048/8 = 256 bytes.
                EXPECT_EQ(attribute(session, key, CKA_MODULUS).value_or(Data{}).size(), 256u);
                EXPECT_EQ(attribute(session, key, CKA_PUBLIC_EXPONENT), (Data{0x01, 0x00, 0x01}));
            } else {
                const Data prime256v1{0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
                EXPECT_EQ(attribute(session, key, CKA_EC_PARAMS), prime256v1);
                const Data point = attribute(session, key, CKA_EC_POINT).value_or(Data{});
                // `ASSERT` stops the test before the three-byte indexing below if the point is
                // shorter.
                ASSERT_EQ(point.size(), 67u);
                EXPECT_EQ((Data{point[0], point[1], point[2]}), (Data{0x04, 0x41, 0x04}));
            }
        }
    }
}

TEST_F(SlotObjectTest, flagsOfTheObjects) {
    struct Row {
        CK_OBJECT_CLASS objectClass;
        CK_ATTRIBUTE_TYPE type;
        CK_BBOOL expected;
    };
    // Each row names a class, an attribute and the single `CK_BBOOL` expected. The helper returns
    // raw bytes, so the comparison is against one-byte data.
    const Row rows[] = {
        {CKO_CERTIFICATE, CKA_TOKEN, CK_TRUE},       {CKO_CERTIFICATE, CKA_PRIVATE, CK_FALSE},
        {CKO_CERTIFICATE, CKA_TRUSTED, CK_FALSE},    {CKO_PUBLIC_KEY, CKA_VERIFY, CK_TRUE},
        {CKO_PUBLIC_KEY, CKA_TOKEN, CK_TRUE},        {CKO_PRIVATE_KEY, CKA_SIGN, CK_TRUE},
        {CKO_PRIVATE_KEY, CKA_DECRYPT, CK_FALSE},    {CKO_PRIVATE_KEY, CKA_DERIVE, CK_FALSE},
        {CKO_PRIVATE_KEY, CKA_SENSITIVE, CK_TRUE},   {CKO_PRIVATE_KEY, CKA_EXTRACTABLE, CK_FALSE},
        {CKO_PRIVATE_KEY, CKA_ALWAYS_SENSITIVE, CK_TRUE}, {CKO_PRIVATE_KEY, CKA_NEVER_EXTRACTABLE, CK_TRUE},
        {CKO_PRIVATE_KEY, CKA_PRIVATE, CK_FALSE},    {CKO_PRIVATE_KEY, CKA_ALWAYS_AUTHENTICATE, CK_FALSE},
        {CKO_PRIVATE_KEY, CKA_TOKEN, CK_TRUE},
    };
    // Run on every slot, so each row must hold for both the RSA and the EC card.
    for (CK_SLOT_ID slot : slots()) {
        const CK_SESSION_HANDLE session = openSession(slot);
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << "class " << row.objectClass << " attribute " << row.type);
            EXPECT_EQ(attribute(session, objectOfClass(session, row.objectClass), row.type), Data{row.expected});
        }
    }
}

TEST_F(SlotObjectTest, attributeReadsFollowTheStandard) {
    const CK_SESSION_HANDLE session = openSession(slotNamed(Env::rsaName));
    const CK_OBJECT_HANDLE key = objectOfClass(session, CKO_PRIVATE_KEY);
    CK_BYTE small[2];
    CK_BYTE label[64];
    // The entries are chosen to fail in different ways on a private key: absent, sensitive,
    // unknown type, buffer too small. Only the last, the label, can be read.
    CK_ATTRIBUTE query[] = {
        {CKA_VALUE, nullptr, 0},
        {CKA_PRIVATE_EXPONENT, nullptr, 0},
        {0x7FFF0001UL, nullptr, 0},
        {CKA_MODULUS, small, sizeof small},
        {CKA_LABEL, label, sizeof label},
    };
    const CK_RV rv = p11().C_GetAttributeValue(session, key, query, 5);
    // When several entries fail, the standard lets the module return any one of the matching
    // errors, so any of the three is accepted.
    EXPECT_TRUE(rv == CKR_ATTRIBUTE_SENSITIVE || rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_BUFFER_TOO_SMALL);
    // Every failing entry must come back as `CK_UNAVAILABLE_INFORMATION` while the label is still
    // filled in: one bad entry does not stop the others being processed.
    for (int index = 0; index < 4; ++index) EXPECT_EQ(query[index].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    // The label is read using the returned length, because the module writes no terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(label), query[4].ulValueLen), Env::rsaName);

    CK_ATTRIBUTE value{CKA_VALUE, nullptr, 0};
    // Asked alone, each failure must give its own specific code.
    EXPECT_EQ(p11().C_GetAttributeValue(session, key, &value, 1), CKR_ATTRIBUTE_SENSITIVE);
    CK_ATTRIBUTE modulus{CKA_MODULUS, small, sizeof small};
    EXPECT_EQ(p11().C_GetAttributeValue(session, key, &modulus, 1), CKR_BUFFER_TOO_SMALL);
    // The test expects this handle to be unknown to the module.
    EXPECT_EQ(p11().C_GetAttributeValue(session, 999999, &modulus, 1), CKR_OBJECT_HANDLE_INVALID);
}

TEST_F(SlotObjectTest, searchMatchesExactValues) {
    const CK_SESSION_HANDLE session = openSession(slotNamed(Env::ecName));
    CK_OBJECT_CLASS privateKey = CKO_PRIVATE_KEY;
    std::string id = Env::ecIdentity;
    std::string otherId = Env::rsaIdentity;
    // The first three characters of the EC identity, to show that a partial `CKA_ID` is not a
    // match.
    std::string prefix = std::string(Env::ecIdentity).substr(0, 3);
    CK_KEY_TYPE ec = CKK_EC;
    struct Row {
        std::vector<CK_ATTRIBUTE> wanted;
        std::size_t found;
    };
    // Rows in order: the empty template and the ID each find all three objects; ID plus class
    // finds one; the EC key type matches both keys but not the certificate; the other card's ID,
    // the prefix and a modulus value on EC objects find none.
    const Row rows[] = {
        {{}, 3},
        {{{CKA_ID, id.data(), id.size()}}, 3},
        {{{CKA_ID, id.data(), id.size()}, {CKA_CLASS, &privateKey, sizeof privateKey}}, 1},
        {{{CKA_KEY_TYPE, &ec, sizeof ec}}, 2},
        {{{CKA_ID, otherId.data(), otherId.size()}}, 0},
        {{{CKA_ID, prefix.data(), prefix.size()}}, 0},
        {{{CKA_MODULUS, id.data(), id.size()}}, 0},
    };
    for (const Row& row : rows) EXPECT_EQ(findObjects(session, row.wanted).size(), row.found);
}

TEST_F(SlotObjectTest, nothingShownCarriesTheAccessToken) {
    for (CK_SLOT_ID slot : slots()) {
        CK_TOKEN_INFO info{};
        ASSERT_EQ(p11().C_GetTokenInfo(slot, &info), CKR_OK);
        // Copies the whole struct as raw bytes, padding included, so every text field is searched
        // at once.
        const Data infoBytes(reinterpret_cast<const std::uint8_t*>(&info),
                             reinterpret_cast<const std::uint8_t*>(&info) + sizeof info);
        EXPECT_FALSE(contains(infoBytes, Env::accessToken));
        const CK_SESSION_HANDLE session = openSession(slot);
        // Every attribute type in the range is asked of every object. Types the helper cannot read
        // become empty data and are searched as such.
        for (CK_OBJECT_HANDLE object : findObjects(session, {}))
            for (CK_ATTRIBUTE_TYPE type = 0; type < 0x700; ++type)
                EXPECT_FALSE(contains(attribute(session, object, type).value_or(Data{}), Env::accessToken))
                    << "attribute " << type;
    }
}

TEST_F(SlotObjectTest, registryChangeIsSeenByTheNextSlotList) {
    // `std::includes` needs both lists sorted, so the check below relies on `slots()` giving IDs
    // in ascending order.
    const auto before = slots();
    // An identity of each run's own: the server keeps the identities it was given for the whole program.
    static int runs = 0;
    const std::string identity = "third-identity-" + std::to_string(++runs);
    const std::string instanceID = Env::instanceID(identity);
    const Data der = server().addIdentity(identity, SignIdentityKind::Rsa, {"CN=Third Signer"}).certificateDer();
    Env::registerIdentity(instanceID, der);
    const auto added = slots();
    ASSERT_EQ(added.size(), 3u);
    EXPECT_TRUE(std::includes(added.begin(), added.end(), before.begin(), before.end()));
    const CK_SLOT_ID third = slotNamed("Third Signer");
    const CK_SESSION_HANDLE session = openSession(third);
    const auto firstHandles = findObjects(session, {});

    // Unregistering removes the slot from the next list. It also makes the old slot ID and the
    // session still open on it invalid, without that session ever being closed.
    Env::unregisterIdentity(instanceID);
    EXPECT_EQ(slots(), before);
    CK_TOKEN_INFO info{};
    EXPECT_EQ(p11().C_GetTokenInfo(third, &info), CKR_SLOT_ID_INVALID);
    CK_SESSION_INFO sessionInfo{};
    EXPECT_EQ(p11().C_GetSessionInfo(session, &sessionInfo), CKR_SESSION_HANDLE_INVALID);

    Env::registerIdentity(instanceID, der);
    const CK_SLOT_ID again = slotNamed("Third Signer");
    // Registering the same instance ID again gives a new slot ID, and object handles that do not
    // overlap the earlier ones, so handles kept from before cannot reach the new token.
    EXPECT_NE(again, third);
    const auto secondHandles = findObjects(openSession(again), {});
    for (CK_OBJECT_HANDLE handle : secondHandles) EXPECT_EQ(std::ranges::count(firstHandles, handle), 0);
    Env::unregisterIdentity(instanceID);
}

// A handle seen before makes `insert` return false. Handles must stay unique across a single
// close, a close-all, and a finalize followed by initialize. The loop ends initialised, ready for
// the fixture.
TEST_F(SlotObjectTest, sessionHandlesAreNeverReused) {
    const CK_SLOT_ID slot = slotNamed(Env::rsaName);
    std::set<CK_SESSION_HANDLE> seen;
    for (int round = 0; round < 3; ++round) {
        const CK_SESSION_HANDLE first = openSession(slot);
        const CK_SESSION_HANDLE second = openSession(slot);
        EXPECT_TRUE(seen.insert(first).second);
        EXPECT_TRUE(seen.insert(second).second);
        EXPECT_EQ(p11().C_CloseSession(first), CKR_OK);
        EXPECT_EQ(p11().C_CloseSession(first), CKR_SESSION_HANDLE_INVALID);
        EXPECT_EQ(p11().C_CloseAllSessions(slot), CKR_OK);
        ASSERT_EQ(p11().C_Finalize(nullptr), CKR_OK);
        ASSERT_EQ(p11().C_Initialize(nullptr), CKR_OK);
    }
}

TEST_F(SlotObjectTest, sessionsNeedTheSerialFlagAndLoginNeedsNoPin) {
    const CK_SLOT_ID slot = slotNamed(Env::rsaName);
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    // Flags without `CKF_SERIAL_SESSION` are refused with the standard's legacy error code.
    EXPECT_EQ(p11().C_OpenSession(slot, 0, nullptr, nullptr, &session), CKR_SESSION_PARALLEL_NOT_SUPPORTED);
    ASSERT_EQ(p11().C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session), CKR_OK);
    CK_UTF8CHAR pin[] = "anything";
    // Any PIN is accepted; a second login reports "already logged in" before looking at its null
    // PIN.
    EXPECT_EQ(p11().C_Login(session, CKU_USER, pin, 8), CKR_OK);
    EXPECT_EQ(p11().C_Login(session, CKU_USER, nullptr, 0), CKR_USER_ALREADY_LOGGED_IN);
    CK_SESSION_INFO info{};
    ASSERT_EQ(p11().C_GetSessionInfo(session, &info), CKR_OK);
    // A read-write session after a user login is in the read-write user state.
    EXPECT_EQ(info.state, CKS_RW_USER_FUNCTIONS);
    EXPECT_EQ(p11().C_Logout(session), CKR_OK);
    EXPECT_EQ(p11().C_OpenSession(424242, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_SLOT_ID_INVALID);
}

}  // namespace
