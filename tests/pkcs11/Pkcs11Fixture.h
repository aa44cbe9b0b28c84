/*
 * Gives PKCS#11 tests a module that is initialised before each test and finalised after it, using
 * the function list and fake authority server shared through Pkcs11TestEnvironment. SetUp also
 * clears the server's recorded faults and requests, so signatureRequests counts only what the
 * current test caused. Most helpers follow the usual two-call pattern: first a call with a null
 * buffer to learn a count or length, then a call with a buffer of that size. The lookups build on
 * one another: slotNamed walks slots() with tokenLabel, objectOfClass goes through findObjects,
 * and sign takes its key from objectOfClass.
 */
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Pkcs11TestEnvironment.h"

// A test with the module initialised, and the few calls the tests make again and again.
class Pkcs11Fixture : public testing::Test {
protected:
    void SetUp() override {
        // ASSERT in SetUp skips the test body if initialisation fails, so no helper runs against a
        // module that was never initialised.
        ASSERT_EQ(p11().C_Initialize(nullptr), CKR_OK);
        server().clearFaults();
        server().clearRequests();
    }
    void TearDown() override { EXPECT_EQ(p11().C_Finalize(nullptr), CKR_OK); }

    static CK_FUNCTION_LIST& p11() { return Pkcs11TestEnvironment::shared().functions(); }
    static FakeAuthorityServer& server() { return Pkcs11TestEnvironment::shared().server(); }

    static std::vector<CK_SLOT_ID> slots() {
        CK_ULONG count = 0;
        EXPECT_EQ(p11().C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
        std::vector<CK_SLOT_ID> ids(count);
        EXPECT_EQ(p11().C_GetSlotList(CK_TRUE, ids.data(), &count), CKR_OK);
        // Keeps only as many IDs as the second call reports it filled.
        ids.resize(count);
        return ids;
    }

    static std::string tokenLabel(CK_SLOT_ID slot) {
        CK_TOKEN_INFO info{};
        EXPECT_EQ(p11().C_GetTokenInfo(slot, &info), CKR_OK);
        // The label is a fixed-size, blank-padded field with no terminating NUL, so it is copied
        // whole and its trailing blanks are cut off. An all-blank label gives npos + 1 == 0, which
        // is an empty string.
        std::string label(reinterpret_cast<const char*>(info.label), sizeof info.label);
        return label.substr(0, label.find_last_not_of(' ') + 1);
    }

    // The slot whose token label is the given one.
    static CK_SLOT_ID slotNamed(const std::string& label) {
        for (CK_SLOT_ID slot : slots())
            if (tokenLabel(slot) == label) return slot;
        ADD_FAILURE() << "no token named " << label;
        // Records a failure without stopping the test; later calls with this value then report the
        // bad slot themselves.
        return CK_UNAVAILABLE_INFORMATION;
    }

    static CK_SESSION_HANDLE openSession(CK_SLOT_ID slot) {
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        EXPECT_EQ(p11().C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
        return session;
    }

    static std::vector<CK_OBJECT_HANDLE> findObjects(CK_SESSION_HANDLE session, std::vector<CK_ATTRIBUTE> wanted) {
        EXPECT_EQ(p11().C_FindObjectsInit(session, wanted.data(), wanted.size()), CKR_OK);
        std::vector<CK_OBJECT_HANDLE> found;
        // A batch of two makes the loop call C_FindObjects more than once whenever three or more
        // objects match, so the search has to carry on correctly between calls.
        CK_OBJECT_HANDLE handles[2];
        CK_ULONG count = 0;
        // Stops at an empty batch or at the first error; an error from C_FindObjects is not
        // reported itself, only the final call's result is.
        while (p11().C_FindObjects(session, handles, 2, &count) == CKR_OK && count > 0)
            found.insert(found.end(), handles, handles + count);
        EXPECT_EQ(p11().C_FindObjectsFinal(session), CKR_OK);
        return found;
    }

    static CK_OBJECT_HANDLE objectOfClass(CK_SESSION_HANDLE session, CK_OBJECT_CLASS objectClass) {
        CK_ATTRIBUTE wanted{CKA_CLASS, &objectClass, sizeof objectClass};
        const auto found = findObjects(session, {wanted});
        // Exactly one match is expected. With several, the first one is returned; with none,
        // CK_INVALID_HANDLE is returned.
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? CK_INVALID_HANDLE : found.front();
    }

    // The value, or nothing when the module does not reveal it.
    static std::optional<Data> attribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
        // The first call has no buffer and only asks for the value's length, which the module
        // writes into ulValueLen.
        CK_ATTRIBUTE query{type, nullptr, 0};
        // An error from either call gives nothing rather than a test failure, so callers can
        // expect std::nullopt for a value that is withheld.
        if (p11().C_GetAttributeValue(session, object, &query, 1) != CKR_OK) return std::nullopt;
        Data value(query.ulValueLen);
        query.pValue = value.data();
        if (p11().C_GetAttributeValue(session, object, &query, 1) != CKR_OK) return std::nullopt;
        return value;
    }

    static CK_ULONG ulongAttribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
        const auto value = attribute(session, object, type);
        // Falls back to CK_UNAVAILABLE_INFORMATION when the attribute is missing or is not exactly
        // sizeof(CK_ULONG) bytes long, for example 4 bytes where CK_ULONG takes 8.
        CK_ULONG result = CK_UNAVAILABLE_INFORMATION;
        if (value && value->size() == sizeof result) std::memcpy(&result, value->data(), sizeof result);
        return result;
    }

    static std::vector<CK_MECHANISM_TYPE> mechanisms(CK_SLOT_ID slot) {
        CK_ULONG count = 0;
        EXPECT_EQ(p11().C_GetMechanismList(slot, nullptr, &count), CKR_OK);
        std::vector<CK_MECHANISM_TYPE> types(count);
        EXPECT_EQ(p11().C_GetMechanismList(slot, types.data(), &count), CKR_OK);
        return types;
    }

    // What sign returns: the last return value, plus the signature cut to the reported length, or
    // empty when that return value is not CKR_OK.
    struct Signed {
        CK_RV rv;
        Data signature;
    };

    // One C_SignInit + C_Sign with the token's private key, asking the length first.
    static Signed sign(CK_SESSION_HANDLE session, CK_MECHANISM_TYPE type, const Data& data) {
        CK_MECHANISM mechanism{type, nullptr, 0};
        const CK_OBJECT_HANDLE key = objectOfClass(session, CKO_PRIVATE_KEY);
        CK_RV rv = p11().C_SignInit(session, &mechanism, key);
        if (rv != CKR_OK) return {rv, {}};
        CK_ULONG length = 0;
        // A copy, because C_Sign takes a non-const pointer to its input.
        Data input = data;
        // A null output buffer only asks for the signature length, so the operation has to stay
        // active for the second C_Sign.
        rv = p11().C_Sign(session, input.data(), input.size(), nullptr, &length);
        if (rv != CKR_OK) return {rv, {}};
        Data signature(length);
        rv = p11().C_Sign(session, input.data(), input.size(), signature.data(), &length);
        // On failure the signature is emptied, so callers look at rv rather than at a partly
        // written buffer.
        signature.resize(rv == CKR_OK ? length : 0);
        return {rv, signature};
    }

    // Counts the requests the fake server got on its raw-signature path since SetUp cleared its
    // log.
    static std::size_t signatureRequests() {
        std::size_t count = 0;
        for (const auto& request : server().requests())
            if (request.path == FakeAuthorityServer::kRawSignaturePath) ++count;
        return count;
    }
};
