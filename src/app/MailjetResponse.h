// The e-mail service's answer to a send request: one entry per message, with its status and recipients.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Vantreo {

// Each record is read from a JSON object whose keys are the field names, exactly and with their case; keys
// that are not fields are ignored. A missing required key or a value of another type throws DecodingError,
// and nothing of the outer record is kept.
struct MailjetResponse {
    struct Message {
        struct Recipient {
            std::string email;
            std::string messageUUID;
            std::int64_t messageID = 0;
            std::string messageHref;

            Recipient(std::string email, std::string messageUUID, std::int64_t messageID, std::string messageHref);
            explicit Recipient(const nlohmann::json& json);
        };

        std::string status;
        std::optional<std::string> customID;  // missing or null in the JSON: absent
        std::vector<Recipient> to;
        std::vector<Recipient> cc;
        std::vector<Recipient> bcc;

        Message(std::string status, std::optional<std::string> customID, std::vector<Recipient> to,
                std::vector<Recipient> cc, std::vector<Recipient> bcc);
        explicit Message(const nlohmann::json& json);
    };

    std::vector<Message> messages;

    explicit MailjetResponse(std::vector<Message> messages);
    explicit MailjetResponse(const nlohmann::json& json);
};

}  // namespace Vantreo
