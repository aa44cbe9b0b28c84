/*
 * Converts the domain and environment enums to and from their text forms and serves installation
 * values read through Deployment. The domain is read once from the bundle's "Configuration" entry.
 * Each combined accessor picks the PROD or DESA value by it.
 */
#include "core/AppConstants.h"

#include "platform/Bundle.h"
#include "platform/Deployment.h"

namespace {

// Each installation value is read at its first use and then kept for the life of the process.
const std::string& deploymentValue(const char* key) { return Deployment::shared().text(key); }

}  // namespace

// Every domain other than PROD writes as "DESA".
std::string AppConstants::rawValue(DOMAIN_TYPE value) { return value == DOMAIN_TYPE::PROD ? "PROD" : "DESA"; }

// The match is exact and case-sensitive, so "prod" or an empty text gives nullopt.
std::optional<AppConstants::DOMAIN_TYPE> AppConstants::domainType(const std::string& rawValue) {
    if (rawValue == "DESA") return DOMAIN_TYPE::DESA;
    if (rawValue == "PROD") return DOMAIN_TYPE::PROD;
    return std::nullopt;
}

// Every environment other than LOCAL writes as "NETWORK".
std::string AppConstants::rawValue(ENVIRONMENT_TYPE value) {
    return value == ENVIRONMENT_TYPE::LOCAL ? "LOCAL" : "NETWORK";
}

std::optional<AppConstants::ENVIRONMENT_TYPE> AppConstants::environmentType(const std::string& rawValue) {
    if (rawValue == "NETWORK") return ENVIRONMENT_TYPE::NETWORK;
    if (rawValue == "LOCAL") return ENVIRONMENT_TYPE::LOCAL;
    return std::nullopt;
}

AppConstants::DOMAIN_TYPE AppConstants::domainFrom(const Bundle& bundle) {
    // Any value other than exactly "PROD" selects DESA.
    return bundle.string("Configuration") == "PROD" ? DOMAIN_TYPE::PROD : DOMAIN_TYPE::DESA;
}

AppConstants::DOMAIN_TYPE AppConstants::domain() {
    // A function-local static: the bundle is read once, on the first call, and the result holds
    // for the whole process.
    static const DOMAIN_TYPE value = domainFrom(Bundle::main());
    return value;
}

// Each accessor reads the deployment key spelled like its own name and returns a reference to the
// kept text.
const std::string& AppConstants::desaOauthConsumerSecret() { return deploymentValue("desaOauthConsumerSecret"); }
const std::string& AppConstants::desaProfDomain() { return deploymentValue("desaProfDomain"); }
const std::string& AppConstants::desaCiudDomain() { return deploymentValue("desaCiudDomain"); }
const std::string& AppConstants::prodOauthConsumerSecret() { return deploymentValue("prodOauthConsumerSecret"); }
const std::string& AppConstants::prodProfDomain() { return deploymentValue("prodProfDomain"); }
const std::string& AppConstants::prodCiudDomain() { return deploymentValue("prodCiudDomain"); }
const std::string& AppConstants::papertrailHost() { return deploymentValue("papertrailHost"); }
const std::string& AppConstants::papertrailHostKalvor() { return deploymentValue("papertrailHostKalvor"); }
const std::string& AppConstants::sentryDsnCorvale() { return deploymentValue("sentryDsnCorvale"); }
const std::string& AppConstants::sentryDsnKalvor() { return deploymentValue("sentryDsnKalvor"); }
const std::string& AppConstants::mailjetApiHost() { return deploymentValue("mailjetApiHost"); }
const std::string& AppConstants::mailjetBasicCredential() { return deploymentValue("mailjetBasicCredential"); }
const std::string& AppConstants::mailjetSenderEmail() { return deploymentValue("mailjetSenderEmail"); }
const std::string& AppConstants::mailjetSoporteKalvorEmail() { return deploymentValue("mailjetSoporteKalvorEmail"); }
const std::string& AppConstants::mailjetSoporteCorvaleEmail() { return deploymentValue("mailjetSoporteCorvaleEmail"); }

// PROD selects the prod value and DESA the desa one; the same holds for the two domains below.
const std::string& AppConstants::oauthConsumerSecret() {
    return domain() == DOMAIN_TYPE::PROD ? prodOauthConsumerSecret() : desaOauthConsumerSecret();
}

const std::string& AppConstants::profesionalDomain() {
    return domain() == DOMAIN_TYPE::PROD ? prodProfDomain() : desaProfDomain();
}

const std::string& AppConstants::ciudadanoDomain() {
    return domain() == DOMAIN_TYPE::PROD ? prodCiudDomain() : desaCiudDomain();
}

// Enabled only in DESA; a PROD build never sends these logs.
bool AppConstants::papertrailLogsEnabled() { return domain() == DOMAIN_TYPE::DESA; }
