// The PKCS#11 v2.40 rules for slots, sessions, login and single-part operations that careful clients rely
// on: one test per rule, each a table of calls and the answers the rule fixes.
#include <functional>
#include <sstream>

#include "Pkcs11Fixture.h"
#include "support/ChildProcess.h"

namespace {

using Env = Pkcs11TestEnvironment;

// Adds session helpers to Pkcs11Fixture that hand back the module's own answer, so each row can
// compare it with the return code its rule fixes.
class Pkcs11RulesTest : public Pkcs11Fixture {
protected:
    // Like openSession, but with flags chosen by the caller, so rows can ask for read-only or
    // read/write sessions.
    static CK_SESSION_HANDLE openSessionWith(CK_SLOT_ID slot, CK_FLAGS flags) {
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        EXPECT_EQ(p11().C_OpenSession(slot, flags, nullptr, nullptr, &session), CKR_OK);
        return session;
    }

    // If C_GetSessionInfo fails, an error is recorded and the zeroed state is returned, which is
    // CKS_RO_PUBLIC_SESSION.
    static CK_STATE state(CK_SESSION_HANDLE session) {
        CK_SESSION_INFO info{};
        EXPECT_EQ(p11().C_GetSessionInfo(session, &info), CKR_OK);
        return info.state;
    }

    static CK_RV login(CK_SESSION_HANDLE session, CK_USER_TYPE userType = CKU_USER) {
        // No PIN is passed (a null pointer with length 0); the tests that log in as CKU_USER
        // expect CKR_OK all the same.
        return p11().C_Login(session, userType, nullptr, 0);
    }

    // C_Sign with the message and an output buffer of `room` bytes; no buffer at all when `room` is 0.
    static CK_RV signWithRoom(CK_SESSION_HANDLE session, Data message, CK_ULONG room) {
        Data signature(room);
        // The length starts at the room offered. For example, 255 bytes against a longer signature
        // must give CKR_BUFFER_TOO_SMALL rather than write past the buffer.
        CK_ULONG length = room;
        return p11().C_Sign(session, message.data(), message.size(), room == 0 ? nullptr : signature.data(), &length);
    }

    static CK_RV signInit(CK_SESSION_HANDLE session, CK_MECHANISM_TYPE type) {
        CK_MECHANISM mechanism{type, nullptr, 0};
        // Uses the token's private key; objectOfClass reports a failure if there is not exactly
        // one.
        return p11().C_SignInit(session, &mechanism, objectOfClass(session, CKO_PRIVATE_KEY));
    }
};

// A program that kept a slot ID from an earlier run may use it before it asks for the slot list: the
// calls that take a slot ID see the slots that the list shows, in a process of their own.
TEST_F(Pkcs11RulesTest, everyCallThatTakesASlotIdSeesTheSlotsOfTheSlotList) {
    // An ID the rows expect no slot to have, so every slot call must refuse it with
    // CKR_SLOT_ID_INVALID.
    const CK_SLOT_ID unknown = 424242;
    struct Row {
        CK_SLOT_ID slot;
        CK_RV expected;
    };
    const Row rows[] = {
        {slotNamed(Env::rsaName), CKR_OK},
        {slotNamed(Env::ecName), CKR_OK},
        {unknown, CKR_SLOT_ID_INVALID},
    };
    // The child gets the module path and the slot IDs as arguments, so it can use the IDs before
    // it asks for a slot list itself.
    std::vector<std::string> arguments{TOKEN_MODULE_PATH};
    for (const Row& row : rows) arguments.push_back(std::to_string(row.slot));
    // A separate process, so the module there has not seen the C_GetSlotList calls that slotNamed
    // made in this process.
    const ChildResult run = runChild(std::filesystem::path(TEST_TOOLS_DIR) / "slot_calls", arguments);
    ASSERT_EQ(run.exitCode, 0) << run.output;

    std::ostringstream expected;
    for (const Row& row : rows)
        for (const char* function :
             {"C_GetSlotInfo", "C_GetTokenInfo", "C_GetMechanismList", "C_OpenSession", "C_CloseAllSessions"})
            expected << row.slot << " " << function << " 0x" << std::hex << row.expected << std::dec << "\n";
    expected << "C_GetSlotList";
    // The child's last line must list the same slots, in the same order, as C_GetSlotList gives in
    // this process.
    for (CK_SLOT_ID slot : slots()) expected << " " << slot;
    expected << "\n";
    EXPECT_EQ(run.output, expected.str());
}

// The token is not write-protected, so that programs that always ask for read/write sessions get them;
// nothing on it can be written all the same.
TEST_F(Pkcs11RulesTest, readWriteSessionsOpenOnATokenThatIsNotWriteProtected) {
    struct Row {
        const char* name;
        CK_FLAGS flags;
        CK_STATE state;
        CK_ULONG readWriteSessions;
    };
    const Row rows[] = {
        {"read-only", CKF_SERIAL_SESSION, CKS_RO_PUBLIC_SESSION, 0},
        {"read/write", CKF_SERIAL_SESSION | CKF_RW_SESSION, CKS_RW_PUBLIC_SESSION, 1},
    };
    const CK_SLOT_ID slot = slotNamed(Env::rsaName);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CK_SESSION_HANDLE session = openSessionWith(slot, row.flags);
        CK_SESSION_INFO info{};
        ASSERT_EQ(p11().C_GetSessionInfo(session, &info), CKR_OK);
        EXPECT_EQ(info.flags, row.flags);
        EXPECT_EQ(info.state, row.state);
        CK_TOKEN_INFO token{};
        ASSERT_EQ(p11().C_GetTokenInfo(slot, &token), CKR_OK);
        // The token must not claim to be write-protected, even though the creation and deletion
        // below are refused.
        EXPECT_EQ(token.flags & CKF_WRITE_PROTECTED, 0u);
        // Each row closes its session before the next row opens one, so the token counts exactly
        // one session every time.
        EXPECT_EQ(token.ulSessionCount, 1u);
        EXPECT_EQ(token.ulRwSessionCount, row.readWriteSessions);
        CK_OBJECT_HANDLE created = CK_INVALID_HANDLE;
        // Even a read/write session can neither create nor destroy objects; both calls answer
        // CKR_FUNCTION_NOT_SUPPORTED.
        EXPECT_EQ(p11().C_CreateObject(session, nullptr, 0, &created), CKR_FUNCTION_NOT_SUPPORTED);
        EXPECT_EQ(p11().C_DestroyObject(session, objectOfClass(session, CKO_CERTIFICATE)), CKR_FUNCTION_NOT_SUPPORTED);
        EXPECT_EQ(p11().C_CloseSession(session), CKR_OK);
    }
}

TEST_F(Pkcs11RulesTest, theLoginEndsWithTheTokensLastSession) {
    struct Row {
        const char* name;
        std::function<void(CK_SLOT_ID, CK_SESSION_HANDLE, CK_SESSION_HANDLE)> close;
        CK_STATE stateOfANewSession;
    };
    // A login belongs to the slot and is shared by all its sessions. It ends only when the slot's
    // last session closes, and the rows differ only in how the sessions are closed.
    const Row rows[] = {
        {"one of two sessions closed",
         [](CK_SLOT_ID, CK_SESSION_HANDLE first, CK_SESSION_HANDLE) { p11().C_CloseSession(first); },
         CKS_RO_USER_FUNCTIONS},
        {"both sessions closed",
         [](CK_SLOT_ID, CK_SESSION_HANDLE first, CK_SESSION_HANDLE second) {
             p11().C_CloseSession(second);
             p11().C_CloseSession(first);
         },
         CKS_RO_PUBLIC_SESSION},
        {"all sessions of the slot closed",
         [](CK_SLOT_ID slot, CK_SESSION_HANDLE, CK_SESSION_HANDLE) { p11().C_CloseAllSessions(slot); },
         CKS_RO_PUBLIC_SESSION},
    };
    const CK_SLOT_ID slot = slotNamed(Env::rsaName);
    // Held open across all rows, this session checks that a login on one slot leaves a session on
    // the other card public.
    const CK_SESSION_HANDLE otherCard = openSessionWith(slotNamed(Env::ecName), CKF_SERIAL_SESSION);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CK_SESSION_HANDLE first = openSessionWith(slot, CKF_SERIAL_SESSION);
        const CK_SESSION_HANDLE second = openSessionWith(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION);
        ASSERT_EQ(login(first), CKR_OK);
        // Logging in through the read-only session also turns the read/write session into a user
        // session.
        EXPECT_EQ(state(second), CKS_RW_USER_FUNCTIONS);
        row.close(slot, first, second);
        // A new session joins the login while an earlier session of the slot is still open, and
        // starts public otherwise.
        const CK_SESSION_HANDLE next = openSessionWith(slot, CKF_SERIAL_SESSION);
        EXPECT_EQ(state(next), row.stateOfANewSession);
        EXPECT_EQ(state(otherCard), CKS_RO_PUBLIC_SESSION);
        // Empties the slot, so the next row starts with no sessions and no login.
        ASSERT_EQ(p11().C_CloseAllSessions(slot), CKR_OK);
    }
}

TEST_F(Pkcs11RulesTest, logoutAnswersWhetherTheUserWasLoggedIn) {
    struct Row {
        const char* name;
        std::vector<std::function<CK_RV(CK_SESSION_HANDLE)>> before;
        CK_RV expected;
    };
    const auto logIn = [](CK_SESSION_HANDLE session) { return login(session); };
    const auto logOut = [](CK_SESSION_HANDLE session) { return p11().C_Logout(session); };
    const Row rows[] = {
        {"never logged in", {}, CKR_USER_NOT_LOGGED_IN},
        {"logged in", {logIn}, CKR_OK},
        {"logged out already", {logIn, logOut}, CKR_USER_NOT_LOGGED_IN},
    };
    const CK_SLOT_ID slot = slotNamed(Env::ecName);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CK_SESSION_HANDLE session = openSessionWith(slot, CKF_SERIAL_SESSION);
        // The setup calls must succeed, or the expected C_Logout answer would prove nothing.
        for (const auto& call : row.before) ASSERT_EQ(call(session), CKR_OK);
        EXPECT_EQ(p11().C_Logout(session), row.expected);
        // Whatever C_Logout answered, the session must be public afterwards.
        EXPECT_EQ(state(session), CKS_RO_PUBLIC_SESSION);
        ASSERT_EQ(p11().C_CloseSession(session), CKR_OK);
    }
    // Without a valid session, the handle error is the answer, not CKR_USER_NOT_LOGGED_IN.
    EXPECT_EQ(p11().C_Logout(CK_INVALID_HANDLE), CKR_SESSION_HANDLE_INVALID);
}

// The card has no security officer: that login is refused and changes nothing, whatever is open.
TEST_F(Pkcs11RulesTest, aSecurityOfficerLoginIsRefusedCleanly) {
    struct Row {
        const char* name;
        CK_FLAGS flags;
        bool userFirst;
        CK_USER_TYPE userType;
        CK_STATE state;
    };
    const Row rows[] = {
        {"officer, read-only session", CKF_SERIAL_SESSION, false, CKU_SO, CKS_RO_PUBLIC_SESSION},
        {"officer, read/write session", CKF_SERIAL_SESSION | CKF_RW_SESSION, false, CKU_SO, CKS_RW_PUBLIC_SESSION},
        {"officer after the user", CKF_SERIAL_SESSION | CKF_RW_SESSION, true, CKU_SO, CKS_RW_USER_FUNCTIONS},
        {"unknown user type", CKF_SERIAL_SESSION | CKF_RW_SESSION, false, 7, CKS_RW_PUBLIC_SESSION},
    };
    const CK_SLOT_ID slot = slotNamed(Env::rsaName);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CK_SESSION_HANDLE session = openSessionWith(slot, row.flags);
        if (row.userFirst) {
            ASSERT_EQ(login(session), CKR_OK);
        }
        EXPECT_EQ(login(session, row.userType), CKR_USER_TYPE_INVALID);
        EXPECT_EQ(state(session), row.state);
        // The refused login leaves an earlier user login in place, so C_Logout succeeds only in
        // the row that logged in first.
        EXPECT_EQ(p11().C_Logout(session), row.userFirst ? CKR_OK : CKR_USER_NOT_LOGGED_IN);
        ASSERT_EQ(p11().C_CloseSession(session), CKR_OK);
    }
}

TEST_F(Pkcs11RulesTest, legacyParallelFunctionsAnswerFunctionNotParallel) {
    const CK_SESSION_HANDLE open = openSessionWith(slotNamed(Env::rsaName), CKF_SERIAL_SESSION);
    // The answer must not depend on the handle: an open session and a handle that was never opened
    // both get CKR_FUNCTION_NOT_PARALLEL.
    for (CK_SESSION_HANDLE session : {open, CK_SESSION_HANDLE{999999}}) {
        SCOPED_TRACE(session);
        EXPECT_EQ(p11().C_GetFunctionStatus(session), CKR_FUNCTION_NOT_PARALLEL);
        EXPECT_EQ(p11().C_CancelFunction(session), CKR_FUNCTION_NOT_PARALLEL);
    }
}

// Only a length answer keeps a signature going: every other refusal ends it, without asking the server.
TEST_F(Pkcs11RulesTest, everyErrorButALengthAnswerEndsTheSignature) {
    struct Row {
        const char* name;
        CK_MECHANISM_TYPE mechanism;
        // A plain function pointer is enough, because the rows' lambdas capture nothing.
        CK_RV (*call)(CK_SESSION_HANDLE);
        CK_RV expected;
        bool stillActive;
    };
    const Row rows[] = {
        {"C_Sign without data", CKM_SHA256_RSA_PKCS,
         [](CK_SESSION_HANDLE s) {
             CK_BYTE signature[256];
             CK_ULONG length = sizeof signature;
             // A non-zero length with no data is a bad argument, and it ends the operation.
             return p11().C_Sign(s, nullptr, 5, signature, &length);
         },
         CKR_ARGUMENTS_BAD, false},
        {"C_Sign without a length", CKM_SHA256_RSA_PKCS,
         [](CK_SESSION_HANDLE s) {
             CK_BYTE data[] = {1, 2, 3};
             CK_BYTE signature[256];
             return p11().C_Sign(s, data, sizeof data, signature, nullptr);
         },
         CKR_ARGUMENTS_BAD, false},
        {"C_SignUpdate without data", CKM_SHA256_RSA_PKCS,
         [](CK_SESSION_HANDLE s) { return p11().C_SignUpdate(s, nullptr, 5); }, CKR_ARGUMENTS_BAD, false},
        {"C_SignFinal without a length", CKM_SHA256_RSA_PKCS,
         [](CK_SESSION_HANDLE s) {
             CK_BYTE signature[256];
             return p11().C_SignFinal(s, signature, nullptr);
         },
         CKR_ARGUMENTS_BAD, false},
        {"C_Sign of raw input longer than the key takes", CKM_RSA_PKCS,
         [](CK_SESSION_HANDLE s) { return signWithRoom(s, Data(246, 0x11), 256); }, CKR_DATA_LEN_RANGE, false},
        {"C_Sign asking the length", CKM_SHA256_RSA_PKCS,
         [](CK_SESSION_HANDLE s) { return signWithRoom(s, dataFromString("to be signed"), 0); }, CKR_OK, true},
        {"C_Sign into a short buffer", CKM_SHA256_RSA_PKCS,
         [](CK_SESSION_HANDLE s) { return signWithRoom(s, dataFromString("to be signed"), 255); },
         CKR_BUFFER_TOO_SMALL, true},
        {"C_SignFinal into a short buffer", CKM_SHA256_RSA_PKCS,
         [](CK_SESSION_HANDLE s) {
             CK_BYTE signature[1];
             CK_ULONG length = sizeof signature;
             // No C_SignUpdate came before this call, and one byte is too little for any
             // signature, so the length answer keeps the operation running.
             return p11().C_SignFinal(s, signature, &length);
         },
         CKR_BUFFER_TOO_SMALL, true},
    };
    const CK_SLOT_ID slot = slotNamed(Env::rsaName);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh session for each row, so an operation one row leaves active cannot change the
        // next row's answer.
        const CK_SESSION_HANDLE session = openSessionWith(slot, CKF_SERIAL_SESSION);
        ASSERT_EQ(signInit(session, row.mechanism), CKR_OK);
        EXPECT_EQ(row.call(session), row.expected);
        // A second C_SignInit shows whether the first operation survived: CKR_OPERATION_ACTIVE if
        // it did, CKR_OK if the error ended it.
        EXPECT_EQ(signInit(session, row.mechanism), row.stillActive ? CKR_OPERATION_ACTIVE : CKR_OK);
        ASSERT_EQ(p11().C_CloseSession(session), CKR_OK);
    }
    // No row completed a signature, so the server must not have received a single signing request.
    EXPECT_EQ(signatureRequests(), 0u);
}

// The keys' attributes forbid decryption and derivation (the server only signs), and the calls say so.
TEST_F(Pkcs11RulesTest, decryptionAndDerivationAreRefusedAsTheKeysAttributesForbid) {
    const CK_SESSION_HANDLE session = openSessionWith(slotNamed(Env::ecName), CKF_SERIAL_SESSION);
    CK_MECHANISM decryption{CKM_RSA_PKCS, nullptr, 0};
    CK_MECHANISM derivation{CKM_ECDH1_DERIVE, nullptr, 0};
    const auto decryptInit = [session](CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key) {
        return p11().C_DecryptInit(session, mechanism, key);
    };
    const auto deriveKey = [session](CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key) {
        CK_OBJECT_HANDLE derived = CK_INVALID_HANDLE;
        return p11().C_DeriveKey(session, mechanism, key, nullptr, 0, &derived);
    };
    struct Row {
        const char* name;
        std::function<CK_RV(CK_MECHANISM*, CK_OBJECT_HANDLE)> call;
        CK_MECHANISM* mechanism;
        CK_OBJECT_HANDLE key;
        CK_RV expected;
    };
    const CK_OBJECT_HANDLE privateKey = objectOfClass(session, CKO_PRIVATE_KEY);
    const CK_OBJECT_HANDLE publicKey = objectOfClass(session, CKO_PUBLIC_KEY);
    const CK_OBJECT_HANDLE certificate = objectOfClass(session, CKO_CERTIFICATE);
    const Row rows[] = {
        {"decrypt with the private key", decryptInit, &decryption, privateKey, CKR_KEY_FUNCTION_NOT_PERMITTED},
        {"decrypt with the public key", decryptInit, &decryption, publicKey, CKR_KEY_FUNCTION_NOT_PERMITTED},
        {"decrypt with the certificate", decryptInit, &decryption, certificate, CKR_KEY_HANDLE_INVALID},
        {"decrypt without a mechanism", decryptInit, nullptr, privateKey, CKR_ARGUMENTS_BAD},
        {"derive from the private key", deriveKey, &derivation, privateKey, CKR_KEY_FUNCTION_NOT_PERMITTED},
        {"derive from the public key", deriveKey, &derivation, publicKey, CKR_KEY_FUNCTION_NOT_PERMITTED},
        {"derive from an unknown handle", deriveKey, &derivation, 999999, CKR_KEY_HANDLE_INVALID},
    };
    for (const Row& row : rows) EXPECT_EQ(row.call(row.mechanism, row.key), row.expected) << row.name;
    // Data{CK_FALSE} is the one-byte CK_BBOOL value false, the size the attribute helper must read
    // back.
    EXPECT_EQ(attribute(session, privateKey, CKA_DECRYPT), Data{CK_FALSE});
    EXPECT_EQ(attribute(session, privateKey, CKA_DERIVE), Data{CK_FALSE});
    // Every C_DecryptInit above was refused, so no decryption is running in this session.
    EXPECT_EQ(p11().C_Decrypt(session, nullptr, 0, nullptr, nullptr), CKR_OPERATION_NOT_INITIALIZED);
    EXPECT_EQ(signatureRequests(), 0u);
}

// SHA-224 has no signature algorithm on the server, for ECDSA as for RSA: neither is offered nor starts.
TEST_F(Pkcs11RulesTest, onlyMechanismsTheServerSignsAreOfferedAndStart) {
    struct Row {
        const char* card;
        CK_MECHANISM_TYPE mechanism;
        CK_RV expected;
    };
    const Row rows[] = {
        {Env::ecName, CKM_ECDSA_SHA224, CKR_MECHANISM_INVALID},
        {Env::rsaName, CKM_SHA224_RSA_PKCS, CKR_MECHANISM_INVALID},
        {Env::ecName, CKM_ECDSA_SHA256, CKR_OK},
        {Env::rsaName, CKM_SHA256_RSA_PKCS, CKR_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.card << " mechanism " << std::hex << row.mechanism);
        const CK_SLOT_ID slot = slotNamed(row.card);
        const auto offered = mechanisms(slot);
        // A supported mechanism must appear exactly once in the list, and an unsupported one not
        // at all.
        EXPECT_EQ(std::ranges::count(offered, row.mechanism), row.expected == CKR_OK ? 1 : 0);
        CK_MECHANISM_INFO info{};
        // C_GetMechanismInfo and C_SignInit must agree with the list: CKR_MECHANISM_INVALID for a
        // mechanism the list leaves out.
        EXPECT_EQ(p11().C_GetMechanismInfo(slot, row.mechanism, &info), row.expected);
        const CK_SESSION_HANDLE session = openSessionWith(slot, CKF_SERIAL_SESSION);
        EXPECT_EQ(signInit(session, row.mechanism), row.expected);
        ASSERT_EQ(p11().C_CloseSession(session), CKR_OK);
    }
    // Starting a signature must not reach the server; only C_Sign does that, and no row calls it.
    EXPECT_EQ(signatureRequests(), 0u);
}

}  // namespace
