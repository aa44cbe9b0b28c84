#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Pkcs11Fixture.h"
#include "SignatureVerifier.h"
#include "support/ChildProcess.h"
#include "support/FileContent.h"
#include "support/ForkedChild.h"

namespace {

using Env = Pkcs11TestEnvironment;

const auto* const environment = testing::AddGlobalTestEnvironment(&Pkcs11TestEnvironment::shared());

CK_FUNCTION_LIST& p11() { return Pkcs11TestEnvironment::shared().functions(); }

// Long enough for the busiest machine; only a hang outlasts it.
constexpr std::chrono::seconds hangGuard{20};

// Holds the diagnostic file's lock, as another writer of the file may for as long as it likes: a thread that
// appends to the file waits until it is let go. Both files that the module may write (the one of the data folder
// it started with, and the one of the folder in use now) are held.
class HeldDiagnosticLock {
public:
    explicit HeldDiagnosticLock(const std::vector<std::filesystem::path>& dataHomes) {
        for (const auto& home : dataHomes) {
            const std::filesystem::path group = home / "R7MX2KQ4PD.com.kalvor.vantreo-group";
            std::filesystem::create_directories(group);
            const int fd = open((group / "kalvor_diagnostic_log.txt.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0 || flock(fd, LOCK_EX) != 0) return;
            fds_.push_back(fd);
        }
        held_ = true;
    }
    ~HeldDiagnosticLock() { letGo(); }
    HeldDiagnosticLock(const HeldDiagnosticLock&) = delete;
    HeldDiagnosticLock& operator=(const HeldDiagnosticLock&) = delete;

    bool held() const { return held_; }
    void letGo() {
        for (const int fd : fds_) close(fd);
        fds_.clear();
    }

private:
    std::vector<int> fds_;
    bool held_ = false;
};

// True while the thread waits in flock(), as the kernel shows it.
bool isWaitingForALock(pid_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    file >> number;
    return number == SYS_flock;
}

// The environment's registry with an entry put in front that no reader can serve (so that reading it says so
// in the diagnostic file), in the data folder given.
bool writeRegistryWithAnUnreadableEntry(const std::filesystem::path& home) {
    const std::string group = "R7MX2KQ4PD.com.kalvor.vantreo-group";
    auto registry = nlohmann::json::parse(readFile(Env::shared().folder() / "data" / group / "tokens.json"),
                                          nullptr, /*allow_exceptions=*/false);
    if (!registry.is_object() || !registry["tokens"].is_array()) return false;
    registry["tokens"].insert(registry["tokens"].begin(), 42);
    std::filesystem::create_directories(home / group);
    writeFile(home / group / "tokens.json", registry.dump());
    return true;
}

std::filesystem::path dataHomeOfThisProcess() { return Env::shared().folder() / ("data-of-" + std::to_string(getpid())); }

// The same in a data folder of its own that this process uses from now on.
bool useRegistryWithAnUnreadableEntry() {
    return writeRegistryWithAnUnreadableEntry(dataHomeOfThisProcess()) &&
           setenv("XDG_DATA_HOME", dataHomeOfThisProcess().c_str(), 1) == 0;
}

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

class ModuleUseTest : public Pkcs11Fixture {
protected:
    // What a child of a fork does: it initialises afresh and signs with the RSA card. Answers 0 when the
    // signature verifies.
    static int initialiseAfreshAndSign(const Data& message) {
        int code = 0;
        if (p11().C_Initialize(nullptr) != CKR_OK) code = 1;
        const CK_SESSION_HANDLE session = code == 0 ? openSession(slotNamed(Env::rsaName)) : CK_INVALID_HANDLE;
        const Signed result = sign(session, CKM_SHA256_RSA_PKCS, message);
        const Data certificate = attribute(session, objectOfClass(session, CKO_CERTIFICATE), CKA_VALUE).value_or(Data{});
        if (code == 0 && result.rv != CKR_OK) code = 2;
        if (code == 0 && !SignatureVerifier(certificate).verify(CKM_SHA256_RSA_PKCS, message, result.signature))
            code = 3;
        if (code == 0 && p11().C_Finalize(nullptr) != CKR_OK) code = 4;
        return code;
    }

    // Run in a process of its own. One thread lists the slots while the registry has changed and another writer
    // holds the diagnostic file's lock: reading the registry, it stays waiting to write its complaint about the
    // unreadable entry. Another thread forks meanwhile, and the child signs.
    static int forkWhileAThreadReadsTheRegistry() {
        if (p11().C_Initialize(nullptr) != CKR_OK) return 10;
        if (!useRegistryWithAnUnreadableEntry()) return 11;
        HeldDiagnosticLock otherWriter({Env::shared().folder() / "data", dataHomeOfThisProcess()});
        if (!otherWriter.held()) return 12;

        std::atomic<pid_t> listerID{0};
        std::atomic<CK_RV> listed{CKR_GENERAL_ERROR};
        std::thread lister([&] {
            listerID = gettid();
            CK_ULONG count = 0;
            listed = p11().C_GetSlotList(CK_TRUE, nullptr, &count);
        });
        const auto deadline = std::chrono::steady_clock::now() + hangGuard;
        while ((listerID == 0 || !isWaitingForALock(listerID)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        const bool listerBlocked = listerID != 0 && isWaitingForALock(listerID);

        auto forking = std::async(std::launch::async, [&] {
            const pid_t pid = fork();
            if (pid == 0) {
                // Its copies of the lock's descriptors would hold the lock against itself.
                otherWriter.letGo();
                _exit(initialiseAfreshAndSign(dataFromString("signed by the child")));
            }
            return pid;
        });
        const bool forkReturned = forking.wait_for(hangGuard) != std::future_status::timeout;

        otherWriter.letGo();
        lister.join();
        const pid_t child = forking.get();
        int status = 0;
        if (child <= 0 || waitpid(child, &status, 0) != child) return 14;

        if (!listerBlocked) return 15;
        if (!forkReturned) return 16;
        if (listed != CKR_OK) return 17;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 18;
    }
};

// What pkcs11-tool --test-fork does: the child of an initialised process initialises afresh and signs.
TEST_F(ModuleUseTest, aForkedChildInitialisesAfreshAndSigns) {
    const CK_SESSION_HANDLE parentSession = openSession(slotNamed(Env::rsaName));
    const Data message = dataFromString("signed by the child");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(initialiseAfreshAndSign(message));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(sign(parentSession, CKM_SHA256_RSA_PKCS, message).rv, CKR_OK);
}

// A host may fork while one of its threads waits on the file system for the registry (here: on standard
// error, to say that an entry cannot be read): fork() goes on at once, and the child signs.
TEST_F(ModuleUseTest, aForkWhileAThreadWaitsReadingTheRegistryGoesOnAndTheChildSigns) {
    // Ended with _exit(), as the test program's static objects are not to be torn down in a copy of it.
    const auto status = runInForkedChild([]() -> int { _exit(forkWhileAThreadReadsTheRegistry()); }, 4 * hangGuard);
    ASSERT_TRUE(status.has_value()) << "the forking process did not end";
    EXPECT_EQ(*status, 0) << "10+: setting up failed, 15: the lister never blocked, 16: fork() waited, "
                             "17: listing failed, 1-4: the child could not sign";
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

// A host's standard error may be a pipe that nobody empties: the module's complaints about its files (here an
// entry of the registry that it cannot serve) go to the diagnostic file only.
TEST_F(ModuleUseTest, complaintsAboutTheModulesFilesGoToTheDiagnosticFileAndNotToTheHostsStandardError) {
    const std::filesystem::path home = Env::shared().folder() / "data-of-a-host";
    ASSERT_TRUE(writeRegistryWithAnUnreadableEntry(home));
    const ChildResult run = runChild("/bin/sh", {"-c", "exec \"$0\" \"$1\" 2>&1",
                                                 (std::filesystem::path(TEST_TOOLS_DIR) / "slot_calls").string(),
                                                 TOKEN_MODULE_PATH},
                                     {{"XDG_DATA_HOME", home.string()}});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.rfind("C_GetSlotList ", 0), 0u) << run.output;
    EXPECT_EQ(run.output.find("TokenRegistry"), std::string::npos) << run.output;
    const std::string diagnostic =
        readFile(home / "R7MX2KQ4PD.com.kalvor.vantreo-group" / "kalvor_diagnostic_log.txt");
    EXPECT_NE(diagnostic.find("] [token-extension] "), std::string::npos) << diagnostic;
    EXPECT_NE(diagnostic.find("[TokenRegistry] "), std::string::npos) << diagnostic;
    EXPECT_NE(diagnostic.find("holds a token (number 1) that is not an object"), std::string::npos) << diagnostic;
}

}  // namespace
