/*
 * Runs a program to its end with its standard output captured through a pipe, and copies a program
 * into a folder beside an Info.json. runChild spawns the program with the argv and envp built by
 * SpawnArguments. It reads the pipe until end of file, then waits for the child to take its exit
 * status.
 */
#include "support/ChildProcess.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/SpawnArguments.h"

ChildResult runChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, and the child closes its copy of
    // the read end.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);

    SpawnArguments spawnArguments(program.string(), arguments, environment);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, spawnArguments.argv(), spawnArguments.envp());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end before reading; otherwise read would never see end of
    // file after the child exits.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        throw std::runtime_error("cannot start " + program.string());
    }
    ChildResult result;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, got);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal leaves exitCode at its default.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

// Any earlier copy of the same name is overwritten. The Info.json stream is a temporary, so it is
// flushed and closed at the end of its statement.
std::filesystem::path bundledCopy(const std::filesystem::path& program, const std::filesystem::path& folder,
                                  const std::string& infoJson) {
    std::filesystem::create_directories(folder);
    auto copy = folder / program.filename();
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    std::ofstream(folder / "Info.json") << infoJson;
    return copy;
}
