#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Pkcs11Fixture.h"
#include "SignatureVerifier.h"
#include "support/ChildProcess.h"

namespace {

using Env = Pkcs11TestEnvironment;

const auto* const environment = testing::AddGlobalTestEnvironment(&Pkcs11TestEnvironment::shared());

CK_FUNCTION_LIST& p11() { return Pkcs11TestEnvironment::shared().functions(); }

CK_RV createMutex(CK_VOID_PTR_PTR) { return CKR_OK; }
CK_RV mutexOperation(CK_VOID_PTR) { return CKR_OK; }

TEST(ModuleLifecycleTest, refusesCallsBeforeInitialize) {
    CK_ULONG count = 0;
    CK_INFO info;
    CK_SESSION_HANDLE session = 0;
    EXPECT_EQ(p11().C_GetSlotList(CK_FALSE, nullptr, &count), CKR_CRYPTOKI_NOT_INITIALIZED);
    EXPECT_EQ(p11().C_GetInfo(&info), CKR_CRYPTOKI_NOT_INITIALIZED);
    EXPECT_EQ(p11().C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_CRYPTOKI_NOT_INITIALIZED);
    EXPECT_EQ(p11().C_CloseSession(1), CKR_CRYPTOKI_NOT_INITIALIZED);
    EXPECT_EQ(p11().C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
}

TEST(ModuleLifecycleTest, initializeArguments) {
    struct Row {
        const char* name;
        CK_C_INITIALIZE_ARGS arguments;
        CK_RV expected;
    };
    const Row rows[] = {
        {"empty", {nullptr, nullptr, nullptr, nullptr, 0, nullptr}, CKR_OK},
        {"OS locking", {nullptr, nullptr, nullptr, nullptr, CKF_OS_LOCKING_OK, nullptr}, CKR_OK},
        {"callbacks and OS locking",
         {createMutex, mutexOperation, mutexOperation, mutexOperation, CKF_OS_LOCKING_OK, nullptr}, CKR_OK},
        {"callbacks only", {createMutex, mutexOperation, mutexOperation, mutexOperation, 0, nullptr}, CKR_CANT_LOCK},
        {"some callbacks", {createMutex, nullptr, nullptr, nullptr, CKF_OS_LOCKING_OK, nullptr}, CKR_ARGUMENTS_BAD},
        {"no threads, as GnuTLS and NSS ask",
         {nullptr, nullptr, nullptr, nullptr, CKF_LIBRARY_CANT_CREATE_OS_THREADS | CKF_OS_LOCKING_OK, nullptr}, CKR_OK},
        {"reserved", {nullptr, nullptr, nullptr, nullptr, 0, &p11()}, CKR_ARGUMENTS_BAD},
    };
    for (const Row& row : rows) {
        CK_C_INITIALIZE_ARGS arguments = row.arguments;
        EXPECT_EQ(p11().C_Initialize(&arguments), row.expected) << row.name;
        if (row.expected != CKR_OK) continue;
        EXPECT_EQ(p11().C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED) << row.name;
        EXPECT_EQ(p11().C_Finalize(nullptr), CKR_OK) << row.name;
    }
}

class ModuleUseTest : public Pkcs11Fixture {};

// What pkcs11-tool --test-fork does: the child of an initialised process initialises afresh and signs.
TEST_F(ModuleUseTest, aForkedChildInitialisesAfreshAndSigns) {
    const CK_SESSION_HANDLE parentSession = openSession(slotNamed(Env::rsaName));
    const Data message = dataFromString("signed by the child");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        if (p11().C_Initialize(nullptr) != CKR_OK) code = 1;
        const CK_SESSION_HANDLE session = code == 0 ? openSession(slotNamed(Env::rsaName)) : CK_INVALID_HANDLE;
        const Signed result = sign(session, CKM_SHA256_RSA_PKCS, message);
        const Data certificate = attribute(session, objectOfClass(session, CKO_CERTIFICATE), CKA_VALUE).value_or(Data{});
        if (code == 0 && result.rv != CKR_OK) code = 2;
        if (code == 0 && !SignatureVerifier(certificate).verify(CKM_SHA256_RSA_PKCS, message, result.signature))
            code = 3;
        if (code == 0 && p11().C_Finalize(nullptr) != CKR_OK) code = 4;
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(sign(parentSession, CKM_SHA256_RSA_PKCS, message).rv, CKR_OK);
}

TEST_F(ModuleUseTest, eightThreadsSignAtOnce) {
    constexpr int threads = 8;
    constexpr int signaturesEach = 3;
    const CK_SLOT_ID rsa = slotNamed(Env::rsaName);
    const CK_SLOT_ID ec = slotNamed(Env::ecName);
    const Data message = dataFromString("signed in parallel");
    std::atomic<int> verified{0};
    std::vector<std::thread> workers;
    for (int index = 0; index < threads; ++index)
        workers.emplace_back([&, index] {
            const bool useRsa = index % 2 == 0;
            CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
            if (p11().C_OpenSession(useRsa ? rsa : ec, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) return;
            const CK_MECHANISM_TYPE type = useRsa ? CKM_SHA256_RSA_PKCS : CKM_ECDSA_SHA256;
            const SignatureVerifier verifier(
                attribute(session, objectOfClass(session, CKO_CERTIFICATE), CKA_VALUE).value_or(Data{}));
            for (int round = 0; round < signaturesEach; ++round) {
                const Signed result = sign(session, type, message);
                if (result.rv == CKR_OK && verifier.verify(type, message, result.signature)) ++verified;
            }
            p11().C_CloseSession(session);
        });
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(verified, threads * signaturesEach);
    EXPECT_EQ(signatureRequests(), static_cast<std::size_t>(threads * signaturesEach));
}

// The standard streams belong to the program that loaded the module (a terminal, a signature on standard
// output): the module's own lines never show there.
TEST_F(ModuleUseTest, aHostProgramSeesNothingOfTheModuleOnItsStandardStreams) {
    const std::filesystem::path input = Env::shared().folder() / "host-document.txt";
    std::ofstream(input) << "firmado por un programa anfitrión\n";
    const std::string command = "exec pkcs11-tool --module \"$0\" --slot \"$1\" --sign -m SHA256-RSA-PKCS "
                                "--input-file \"$2\" --output-file \"$2.sig\" 2>&1";
    const ChildResult run = runChild("/bin/sh", {"-c", command, TOKEN_MODULE_PATH,
                                                 std::to_string(slotNamed(Env::rsaName)), input.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(signatureRequests(), 1u);
    EXPECT_EQ(run.output.find("FileLogManager"), std::string::npos) << run.output;
}

}  // namespace
