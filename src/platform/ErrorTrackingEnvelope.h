#pragma once

#include <chrono>
#include <string>

// The pieces of the error-tracking envelope protocol: event identifiers, timestamps and the envelope of
// one event.
namespace ErrorTrackingEnvelope {

// 32 lower-case hexadecimal digits, random.
std::string makeEventId();
// RFC 3339 in UTC with milliseconds, e.g. "2024-05-01T09:30:00.250Z".
std::string timestamp(std::chrono::system_clock::time_point time);
// The envelope header line, the item header line of the event and the event itself.
std::string make(const std::string& eventId, const std::string& dsn, const std::string& payload,
                 std::chrono::system_clock::time_point sentAt);

}  // namespace ErrorTrackingEnvelope
