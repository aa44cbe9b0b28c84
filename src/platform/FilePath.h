#pragma once

#include <string>
#include <string_view>

// The last component of a path, as a file name: trailing separators are ignored ("a/b/" gives "b"),
// a path of separators only gives "/", and a name without a folder is taken whole.
std::string lastPathComponent(std::string_view path);
// The name without its extension (the text from its last "."); a name without "." is kept whole.
std::string deletingPathExtension(std::string_view name);
