/*
 * Decodes the send API's JSON answer into MailjetResponse, its Messages and their Recipients,
 * throwing DecodingError at the first problem. Each helper checks one step and extends a dotted
 * key path, with [index] for array elements, so the error names where decoding stopped. The json
 * constructors delegate to messageAt and recipientAt, which read fields in a fixed order. Keys are
 * matched exactly as written, in lowercase.
 */
#include "MailjetResponse.h"

#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "DecodingError.h"

namespace Vantreo {

namespace {

using Json = nlohmann::json;
using Kind = DecodingError::Kind;

// The root path "" yields the key alone: keyPath("", "to") is "to", keyPath("messages[0]", "to")
// is "messages[0].to".
std::string keyPath(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

// Returns the same json when it is an object, so a call can be nested, as in the MailjetResponse
// constructor.
const Json& object(const Json& json, const std::string& path) {
    if (!json.is_object()) throw DecodingError(Kind::typeMismatch, path, "expected an object, found " + std::string(json.type_name()));
    return json;
}

const Json& required(const Json& json, const std::string& path, const std::string& key) {
    const auto found = json.find(key);
    // The error's path already includes the missing key.
    if (found == json.end()) throw DecodingError(Kind::keyNotFound, keyPath(path, key), "no value for the key \"" + key + "\"");
    return *found;
}

void requireType(bool matches, const Json& value, const std::string& path, const char* expected) {
    if (!matches)
        throw DecodingError(Kind::typeMismatch, path,
                            std::string("expected ") + expected + ", found " + value.type_name());
}

std::string text(const Json& json, const std::string& path, const std::string& key) {
    const Json& value = required(json, path, key);
    requireType(value.is_string(), value, keyPath(path, key), "a string");
    return value.get<std::string>();
}

// An absent key and a null value both give nullopt; any other non-string throws typeMismatch.
std::optional<std::string> optionalText(const Json& json, const std::string& path, const std::string& key) {
    const auto found = json.find(key);
    if (found == json.end() || found->is_null()) return std::nullopt;
    requireType(found->is_string(), *found, keyPath(path, key), "a string");
    return found->get<std::string>();
}

std::int64_t integer64(const Json& json, const std::string& path, const std::string& key) {
    const Json& value = required(json, path, key);
    const std::string valuePath = keyPath(path, key);
    // Floats pass this check, so they are refused below with dataCorrupted rather than
    // typeMismatch.
    requireType(value.is_number(), value, valuePath, "a number");
    // Floats and unsigned values above the int64 maximum fail; e.g. 9223372036854775808 is
    // unsigned and one above, so it throws.
    const bool fits = value.is_number_integer() &&
                      (!value.is_number_unsigned() ||
                       value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (!fits) throw DecodingError(Kind::dataCorrupted, valuePath, "the number " + value.dump() + " does not fit in a signed 64-bit integer");
    return value.get<std::int64_t>();
}

// Each element is decoded with its own indexed path; the first failing element throws, so no
// partial vector is returned.
template <typename Element, typename Decode>
std::vector<Element> list(const Json& json, const std::string& path, const std::string& key, Decode decode) {
    const Json& value = required(json, path, key);
    const std::string listPath = keyPath(path, key);
    requireType(value.is_array(), value, listPath, "an array");
    std::vector<Element> elements;
    elements.reserve(value.size());
    for (std::size_t index = 0; index < value.size(); ++index)
        elements.push_back(decode(value[index], listPath + "[" + std::to_string(index) + "]"));
    return elements;
}

using Recipient = MailjetResponse::Message::Recipient;
using Message = MailjetResponse::Message;

Recipient recipientAt(const Json& json, const std::string& path) {
    // The result is not needed; the call only checks that the value is an object.
    object(json, path);
    auto email = text(json, path, "email");
    auto messageUUID = text(json, path, "messageUUID");
    const auto messageID = integer64(json, path, "messageID");
    auto messageHref = text(json, path, "messageHref");
    return Recipient(std::move(email), std::move(messageUUID), messageID, std::move(messageHref));
}

Message messageAt(const Json& json, const std::string& path) {
    object(json, path);
    auto status = text(json, path, "status");
    auto customID = optionalText(json, path, "customID");
    // to, cc and bcc are all required keys, though each may be an empty array.
    auto to = list<Recipient>(json, path, "to", recipientAt);
    auto cc = list<Recipient>(json, path, "cc", recipientAt);
    auto bcc = list<Recipient>(json, path, "bcc", recipientAt);
    return Message(std::move(status), std::move(customID), std::move(to), std::move(cc), std::move(bcc));
}

}  // namespace

MailjetResponse::Message::Recipient::Recipient(std::string email, std::string messageUUID, std::int64_t messageID,
                                               std::string messageHref)
    : email(std::move(email)), messageUUID(std::move(messageUUID)), messageID(messageID), messageHref(std::move(messageHref)) {}

// Decoding starts at the root path, so error paths begin with the recipient's own keys, such as
// "email".
MailjetResponse::Message::Recipient::Recipient(const nlohmann::json& json) : Recipient(recipientAt(json, "")) {}

MailjetResponse::Message::Message(std::string status, std::optional<std::string> customID, std::vector<Recipient> to,
                                  std::vector<Recipient> cc, std::vector<Recipient> bcc)
    : status(std::move(status)), customID(std::move(customID)), to(std::move(to)), cc(std::move(cc)), bcc(std::move(bcc)) {}

MailjetResponse::Message::Message(const nlohmann::json& json) : Message(messageAt(json, "")) {}

MailjetResponse::MailjetResponse(std::vector<Message> messages) : messages(std::move(messages)) {}

// The top level must be an object with an array under "messages"; error paths start at
// messages[0].
MailjetResponse::MailjetResponse(const nlohmann::json& json)
    : MailjetResponse(list<Message>(object(json, ""), "", "messages", messageAt)) {}

}  // namespace Vantreo
