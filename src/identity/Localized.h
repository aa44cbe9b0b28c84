#pragma once

#include <functional>
#include <string>

// The user's texts are their Spanish source strings, used as keys of the translation tables.
using LocalizedLookup = std::function<std::string(const std::string& key)>;

// The translation of the key for the current language, or the key itself when there is none. Never fails.
std::string localized(const std::string& key);

// Installed once at start-up by the application, which backs it with its translations; until then (and
// in programs without translations) every key answers itself. An empty function puts that default back.
void setLocalizedLookup(LocalizedLookup lookup);
