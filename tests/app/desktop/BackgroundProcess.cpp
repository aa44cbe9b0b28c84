/*
 * Spawns a program into a new process group whose id is the child's pid, with stdin from /dev/null
 * and stdout and stderr appended to one file. status_ caches the exit once the child is reaped,
 * and reap, hasEnded and stop return at once when it is set or pid_ is negative. stop sends
 * SIGTERM to the group, waits up to five seconds for the leader, then sends SIGKILL and reaps; the
 * destructor calls it. run wraps one start and reads the captured file only after the object is
 * gone.
 */
#include "BackgroundProcess.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/SpawnArguments.h"
#include "support/TemporaryDirectory.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr auto kGraceBeforeKill = std::chrono::seconds(5);

std::string readFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

}  // namespace

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                                     Options options) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty output path means the output is discarded.
    const std::string output = options.output.empty() ? "/dev/null" : options.output.string();
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Appending lets several starts share one log without overwriting earlier output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Runs after the open, so stderr gets the same file as stdout.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Process group 0 makes the group id equal the child's pid, which lets -pid_ address the whole
    // group in stop.
    posix_spawnattr_setpgroup(&attributes, 0);

    SpawnArguments spawnArguments(program, arguments, options.environment);
    const int spawned =
        posix_spawnp(&pid_, program.c_str(), &actions, &attributes, spawnArguments.argv(), spawnArguments.envp());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + program);
    }
}

BackgroundProcess::~BackgroundProcess() { stop(); }

BackgroundProcess::Result BackgroundProcess::run(const std::string& program, const std::vector<std::string>& arguments,
                                                 std::chrono::milliseconds timeout,
                                                 const std::map<std::string, std::string>& environment) {
    const TemporaryDirectory folder;
    Result result;
    {
        // The inner scope ends the object before the file is read, so on a timeout the group is
        // stopped and reaped first.
        BackgroundProcess process(program, arguments, {environment, folder / "output"});
        const auto status = process.waitForExit(timeout);
        // A signal ending leaves -1 in the status, which is dropped here: a program killed by
        // SIGTERM yields an absent exitCode.
        if (status && *status >= 0) result.exitCode = status;
    }
    result.output = readFile(folder / "output");
    return result;
}

bool BackgroundProcess::reap(int options) {
    // A negative pid_ means nothing was started, which counts as ended.
    if (status_ || pid_ < 0) return true;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs, so this reports not yet reaped.
    if (waitpid(pid_, &status, options) != pid_) return false;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

bool BackgroundProcess::hasEnded() const {
    if (status_ || pid_ < 0) return true;
    siginfo_t info{};
    // Not reaped: while the leader is a zombie its process group id cannot be taken by anyone else.
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

bool BackgroundProcess::running() { return !reap(WNOHANG); }

std::optional<int> BackgroundProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The deadline is checked only while the child runs, so one that has already exited returns
    // its status even with a zero timeout.
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(kPollInterval);
    }
    return status_;
}

void BackgroundProcess::stop() {
    if (status_ || pid_ < 0) return;
    // The group outlives its leader when the leader started helpers (the web engine's processes).
    kill(-pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kGraceBeforeKill;
    while (!hasEnded() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kPollInterval);
    // Sent even when the leader left in time, to end helpers still in the group. The unreaped
    // leader keeps the group id from being reused meanwhile.
    kill(-pid_, SIGKILL);
    // A blocking reap that collects the leader and fills status_, so later calls return at once.
    reap(0);
}
