#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

// The user's locale's medium date and time (LC_ALL / LC_TIME / LANG, time zone from TZ or the system).
std::string localizedMediumDateTime(std::chrono::system_clock::time_point moment);
// "2026-12-14T05:42:05Z": UTC, POSIX locale.
std::string iso8601UtcString(std::chrono::system_clock::time_point moment);
// The calendar fields of a moment in UTC, or in the host's zone; nothing when the C library cannot give them.
// gmtime_r and localtime_r take glibc's time-zone lock, which a forked child does not get back: they run in a
// fork-safe section.
std::optional<std::tm> utcCalendarFields(std::time_t seconds);
std::optional<std::tm> localCalendarFields(std::time_t seconds);
