#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

// A complete deployment file for tests, with `overrides` laid over the defaults; answers its path.
std::filesystem::path writeTestDeployment(const std::filesystem::path& folder,
                                          const nlohmann::json& overrides = nlohmann::json::object());
