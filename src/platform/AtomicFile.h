#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/FileDescriptor.h"

enum class Durability {
    // Readers never see a half-written file.
    atomic,
    // The same, and the new content survives a crash of the machine once the call returns.
    synced
};

// Replaces the file's whole content through a temporary file (0600) renamed over it.
// The temporary file is "<file>.tmp-" and six characters, beside the file.
std::error_code replaceFileAtomically(const std::filesystem::path& file, std::string_view content,
                                      Durability durability);

// Makes an empty file (0600) under the name that replaceFileAtomically gives its temporary files, so that
// removeStaleTemporaryFiles takes it too when its writer dies; `name` receives its path. Not open on failure.
FileDescriptor makeTemporaryFileBeside(const std::filesystem::path& file, std::string& name);

// Removes the temporary files that replaceFileAtomically left for this file when its process died before
// the rename. Only for callers that replace the file under a lock that every writer of it holds: a
// temporary file seen while holding that lock cannot belong to a writer still at work.
void removeStaleTemporaryFiles(const std::filesystem::path& file);

// Makes the folder and any missing parents, each 0700; true when the folder exists afterwards.
bool makeFolders(const std::filesystem::path& folder);
// The same, and the folder itself closed to everyone but its owner again (0700) when an older run, or a
// looser umask, left it open; true when the folder exists afterwards.
bool makePrivateFolders(const std::filesystem::path& folder);

// Moves an unsound file out of the way for the user to look at: "<file>.corrupt-<unix time>", a number
// added when that is taken. Answers the new name, or the error with the file left where it was.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file, std::error_code& error);
