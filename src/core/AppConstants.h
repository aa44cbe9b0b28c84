#pragma once

#include <cstdint>
#include <optional>
#include <string>

class Bundle;

// The build configuration: which server set this executable talks to and the values that follow from it.
// Values that belong to an installation (hosts, secrets, collector hosts, error-tracking addresses) come
// from the deployment settings; reading one that is missing throws DeploymentError.
struct AppConstants {
    enum class DOMAIN_TYPE { DESA, PROD };
    enum class ENVIRONMENT_TYPE { NETWORK, LOCAL };

    static std::string rawValue(DOMAIN_TYPE value);
    static std::optional<DOMAIN_TYPE> domainType(const std::string& rawValue);
    static std::string rawValue(ENVIRONMENT_TYPE value);
    static std::optional<ENVIRONMENT_TYPE> environmentType(const std::string& rawValue);

    // Decided once per process from this executable's own "Configuration".
    static DOMAIN_TYPE domain();
    static DOMAIN_TYPE domainFrom(const Bundle& bundle);
    static constexpr ENVIRONMENT_TYPE environment = ENVIRONMENT_TYPE::NETWORK;

    static constexpr const char* oauthConsumerKey = "corvale";
    static constexpr const char* oauthResponseType = "code";
    static const std::string& desaOauthConsumerSecret();
    static const std::string& desaProfDomain();
    static const std::string& desaCiudDomain();
    static const std::string& prodOauthConsumerSecret();
    static const std::string& prodProfDomain();
    static const std::string& prodCiudDomain();
    static const std::string& oauthConsumerSecret();
    static const std::string& profesionalDomain();
    static const std::string& ciudadanoDomain();

    static const std::string& papertrailHost();
    static constexpr std::int64_t papertrailPort = 15854;
    static const std::string& papertrailHostKalvor();
    static constexpr std::int64_t papertrailPortKalvor = 28946;
    static bool papertrailLogsEnabled();

    static constexpr bool sentryBreadCrumbsEnabled = true;
    static const std::string& sentryDsnCorvale();
    static const std::string& sentryDsnKalvor();
    static constexpr bool refrescoSessionHttpKalvorHabilitado = true;

    // The e-mail service that carries problem reports: its API host (a host name, optionally with ":port"),
    // the account's HTTP Basic credential (a secret: never logged), the sender and the two support mailboxes.
    static const std::string& mailjetApiHost();
    static const std::string& mailjetBasicCredential();
    static const std::string& mailjetSenderEmail();
    static const std::string& mailjetSoporteKalvorEmail();
    static const std::string& mailjetSoporteCorvaleEmail();
};
