/*
 * Builds the pieces of one envelope: a random event id, a UTC timestamp with milliseconds, and the
 * three newline-ended lines of header, item header and payload.
 */
#include "platform/ErrorTrackingEnvelope.h"

#include <cstdio>
#include <ctime>
#include <random>

#include <nlohmann/json.hpp>

#include "platform/DateFormatter.h"

namespace ErrorTrackingEnvelope {

std::string makeEventId() {
    // A fresh random_device is used for each id; each of the 32 characters is one independent draw
    // of a hex digit.
    std::random_device source;
    std::uniform_int_distribution<unsigned> nibble(0, 15);
    static constexpr char digits[] = "0123456789abcdef";
    std::string id(32, '0');
    for (char& c : id) c = digits[nibble(source)];
    return id;
}

std::string timestamp(std::chrono::system_clock::time_point time) {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    const std::tm utc = utcCalendarFields(seconds).value_or(std::tm{});
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(milliseconds));
    return text;
}

std::string make(const std::string& eventId, const std::string& dsn, const std::string& payload,
                 std::chrono::system_clock::time_point sentAt) {
    const nlohmann::json header = {{"event_id", eventId}, {"dsn", dsn}, {"sent_at", timestamp(sentAt)}};
    // The length is the payload's size in bytes, so the receiver can read the payload without
    // scanning for its newline.
    const nlohmann::json item = {{"type", "event"}, {"length", payload.size()}};
    return header.dump() + "\n" + item.dump() + "\n" + payload + "\n";
}

}  // namespace ErrorTrackingEnvelope
