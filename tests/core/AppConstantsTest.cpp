/*
 * Checks how the server set is chosen and how API routes are written. A Configuration key in the
 * bundle's Info.json picks production only when it is exactly the text "PROD"; anything else,
 * including no file, picks development. The last two tests run a probe program as separate bundled
 * copies sharing one deployment file, and compare the values each prints or the error it fails
 * with.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "core/ApiRoutes.h"
#include "core/AppConstants.h"
#include "platform/Bundle.h"
#include "support/TemporaryDirectory.h"

namespace {

using DOMAIN_TYPE = AppConstants::DOMAIN_TYPE;

struct ConfigurationCase {
    // A null pointer means no Info.json is written, so the bundle is read from a path that does
    // not exist.
    const char* infoJson;  // nullptr: no Info.json at all
    DOMAIN_TYPE expected;
};

class DomainFromBundle : public testing::TestWithParam<ConfigurationCase> {};

TEST_P(DomainFromBundle, OnlyTheExactTextProdSelectsProduction) {
    TemporaryDirectory folder;
    // The file is written only for a non-null case; the temporary stream is flushed and closed
    // before the bundle reads it.
    if (GetParam().infoJson) std::ofstream(folder / "Info.json") << GetParam().infoJson;
    EXPECT_EQ(AppConstants::domainFrom(Bundle::fromFile(folder / "Info.json")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, DomainFromBundle,
    testing::Values(ConfigurationCase{R"({"Configuration": "PROD"})", DOMAIN_TYPE::PROD},
                    ConfigurationCase{R"({"Configuration": "DESA"})", DOMAIN_TYPE::DESA},
                    ConfigurationCase{R"({"Configuration": "prod"})", DOMAIN_TYPE::DESA},
                    ConfigurationCase{R"({"Configuration": "Prod"})", DOMAIN_TYPE::DESA},
                    ConfigurationCase{R"({"Configuration": " PROD"})", DOMAIN_TYPE::DESA},
                    ConfigurationCase{R"({"Configuration": "PROD "})", DOMAIN_TYPE::DESA},
                    ConfigurationCase{R"({"Configuration": 1})", DOMAIN_TYPE::DESA},
                    ConfigurationCase{R"({"Configuration": true})", DOMAIN_TYPE::DESA},
                    ConfigurationCase{R"({"CFBundleName": "x"})", DOMAIN_TYPE::DESA},
                    ConfigurationCase{"not json", DOMAIN_TYPE::DESA},
                    ConfigurationCase{nullptr, DOMAIN_TYPE::DESA}));

// The parsers compare text exactly, so "prod" and "network" give no value rather than a near
// match.
TEST(DomainType, RawValuesRoundTripAndNothingElseIsAccepted) {
    EXPECT_EQ(AppConstants::domainType("DESA"), DOMAIN_TYPE::DESA);
    EXPECT_EQ(AppConstants::domainType("PROD"), DOMAIN_TYPE::PROD);
    EXPECT_EQ(AppConstants::domainType("prod"), std::nullopt);
    EXPECT_EQ(AppConstants::rawValue(DOMAIN_TYPE::PROD), "PROD");
    EXPECT_EQ(AppConstants::environmentType("LOCAL"), AppConstants::ENVIRONMENT_TYPE::LOCAL);
    EXPECT_EQ(AppConstants::environmentType("network"), std::nullopt);
    EXPECT_EQ(AppConstants::rawValue(AppConstants::environment), "NETWORK");
}

// This test program's own bundle has no PROD configuration, so it gets the development servers,
// which also turn remote logs on.
TEST(AppConstants, TheTestProgramsOwnBundleSelectsTheDevelopmentServers) {
    EXPECT_EQ(AppConstants::domain(), DOMAIN_TYPE::DESA);
    EXPECT_TRUE(AppConstants::papertrailLogsEnabled());
}

TEST(ApiRoutes, RoutesAreRelativeAndJoinABaseAddressWithOneSlash) {
    for (const char* route : {ApiRoutes::oauthAuthorizeForlu, ApiRoutes::oauthAuthorizeForluapp,
                              ApiRoutes::oauthAuthorizeProfesional, ApiRoutes::oauthAuthorizeProfesionalLoginPromt,
                              ApiRoutes::oauthAccessToken, ApiRoutes::signature, ApiRoutes::me}) {
        // A route starting with a slash would make a double slash once joined to a base address
        // that ends with one.
        EXPECT_NE(route[0], '/') << route;
    }
    // The base is 26 characters with its slash and the route's first segments are 32 more, so the
    // first 58 characters show exactly one slash at the join.
    std::string address = std::string("https://desa.example:8082/") + ApiRoutes::oauthAuthorizeProfesional;
    EXPECT_EQ(address.substr(0, 58),
              "https://desa.example:8082/trustedx-authserver/oauth/kalvor");
}

TEST(ApiRoutes, FlowNamesKeepTheirOwnEscaping) {
    // The Forlu route keeps its colons percent-escaped while the professional one keeps them
    // plain; both escape the bar.
    EXPECT_NE(std::string(ApiRoutes::oauthAuthorizeForlu).find("flow%3Aforlu%7Curn%3A"), std::string::npos);
    EXPECT_NE(std::string(ApiRoutes::oauthAuthorizeProfesional).find("flow:tesk_otp%7Curn:safelayer"),
              std::string::npos);
}

}  // namespace

#include "support/ChildProcess.h"
#include "support/TestDeployment.h"

namespace {

// Two copies of one probe differ only in their Info.json: the copy marked PROD prints the
// production addresses and secret with remote logs off, and the copy without a Configuration key
// falls back to development with remote logs on.
TEST(AppConstants, EachExecutableDecidesItsServerSetFromItsOwnBundle) {
    TemporaryDirectory folder;
    auto deployment = writeTestDeployment(folder.path());
    auto probe = std::filesystem::path(TEST_TOOLS_DIR) / "app_constants_probe";
    auto application = bundledCopy(probe, folder / "app", R"({"Configuration": "PROD"})");
    auto extension = bundledCopy(probe, folder / "extension", R"({"CFBundleName": "TokenExtensionKalvor"})");
    std::map<std::string, std::string> environment{{"VANTREO_DEPLOYMENT", deployment.string()}};

    ChildResult production = runChild(application, {}, environment);
    ChildResult development = runChild(extension, {}, environment);

    EXPECT_EQ(production.output,
              "domain=PROD\nprofesional=https://prof.test/\nciudadano=https://ciud.test/\n"
              "secret=prod_secret_0123456\npapertrail=0\n");
    EXPECT_EQ(development.output,
              "domain=DESA\nprofesional=https://desa-prof.test:8082/\nciudadano=https://desa-ciud.test:8082/\n"
              "secret=desa_secret_01\npapertrail=1\n");
}

// The deployment is written with desaProfDomain given no value; the probe must exit with code 1
// and print both the deployment file's path and the key.
TEST(AppConstants, AMissingDeploymentValueIsAClearErrorNamingFileAndKey) {
    TemporaryDirectory folder;
    auto deployment = writeTestDeployment(folder.path(), {{"desaProfDomain", nullptr}});
    auto result = runChild(std::filesystem::path(TEST_TOOLS_DIR) / "app_constants_probe", {},
                           {{"VANTREO_DEPLOYMENT", deployment.string()}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find(deployment.string()), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("desaProfDomain"), std::string::npos) << result.output;
}

}  // namespace
