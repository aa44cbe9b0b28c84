#pragma once

#include <chrono>
#include <string>

// The user's locale's medium date and time (LC_ALL / LC_TIME / LANG, time zone from TZ or the system).
std::string localizedMediumDateTime(std::chrono::system_clock::time_point moment);
// "2026-12-14T05:42:05Z": UTC, POSIX locale.
std::string iso8601UtcString(std::chrono::system_clock::time_point moment);
