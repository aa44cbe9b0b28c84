#pragma once

#include <optional>
#include <string>

// The address of an error-tracking project, "https://<public key>@<host>/<project id>"; the host may carry
// a port. Everything taken from it ends up in a URL or a header, so each part is held to its own alphabet.
struct ErrorTrackingDsn {
    std::string text;
    std::string publicKey;
    std::string host;
    std::string projectId;

    static std::optional<ErrorTrackingDsn> parse(const std::string& dsn);

    std::string envelopeUrl() const;
    std::string authHeader() const;
};
