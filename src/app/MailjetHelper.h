// Turns one problem report into one request to the e-mail service's send API: a message from the
// authority's information mailbox to the two support mailboxes, with the diagnostic file attached.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "DataRequest.h"
#include "platform/Data.h"

namespace Vantreo {

class MailjetHelper {
public:
    MailjetHelper() = default;
    virtual ~MailjetHelper() = default;

    // Starts the request and returns its handle without waiting for the answer. Nothing is sent, and nothing
    // returned, when the diagnostic file cannot be read or the deployment lacks a setting of the service.
    // The four texts go into the message exactly as given.
    virtual std::shared_ptr<DataRequest> sendEmail(const std::string& nombre, const std::string& correo,
                                                   const std::string& aplicacion, const std::string& descripcion);

private:
    static std::optional<Data> readLogFile(const std::filesystem::path& file);
};

}  // namespace Vantreo
