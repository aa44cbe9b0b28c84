/*
 * Tests the user manager's persisted flags and DNI and its sign-out operations, using the identity
 * store fixture's defaults, certificate list and token registration. flagCases pairs each defaults
 * key with how to set, clear and read it, so one loop covers every flag. logIn builds a fully
 * signed-in state that the sign-out tests then take apart, checking which parts each operation
 * removes and which it keeps. The download test uses the scripted server to check what the manager
 * returns for user answers with and without identities.
 */
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IdentityStoreFixture.h"
#include "core/ApiRoutes.h"
#include "identity/KalvorCryptoTokenKitService.h"
#include "identity/KalvorUserManager.h"
#include "identity/UserCertsManager.h"
#include "identity/UserPreferencesManager.h"
#include "platform/TKTokenDriverConfiguration.h"

namespace {

using namespace std::chrono_literals;

// The key is the defaults entry that set and clear are expected to write, true and false
// respectively.
struct FlagCase {
    const char* key;
    std::function<void()> set;
    std::function<void()> clear;
    std::function<bool()> read;
};

KalvorUserManager& manager() { return KalvorUserManager::shared(); }

// The last two cases go through UserPreferencesManager directly instead of through the user
// manager.
std::vector<FlagCase> flagCases() {
    return {
        {"cuentaPersonalStatusKey", [] { manager().vincularCuentaPersonal(); },
         [] { manager().desvincularCuentaPersonal(); }, [] { return manager().cuentaPersonalVinculada(); }},
        {"cuentaProfesionalStatusKey", [] { manager().vincularCuentaProfesional(); },
         [] { manager().desvincularCuentaProfesional(); }, [] { return manager().cuentaProfesionalVinculada(); }},
        {"certificadoPersonalStatusKey", [] { manager().activarCertificadoPersonal(); },
         [] { manager().desactivarCertificadoPersonal(); }, [] { return manager().certificadoPersonalActivo(); }},
        {"certificadoProfesionalStatusKey", [] { manager().activarCertificadoProfesional(); },
         [] { manager().desactivarCertificadoProfesional(); }, [] { return manager().certificadoProfesionalActivo(); }},
        {"personalOptionStatusKey", [] { UserPreferencesManager::setPersonalOptionStatus(true); },
         [] { UserPreferencesManager::setPersonalOptionStatus(false); },
         [] { return UserPreferencesManager::personalOptionStatus(); }},
        {"professionalKOptionStatusKey", [] { UserPreferencesManager::setProfessionalStatusOption(true); },
         [] { UserPreferencesManager::setProfessionalStatusOption(false); },
         [] { return UserPreferencesManager::professionalStatusOption(); }},
    };
}

class KalvorUserManagerTest : public IdentityStoreFixture {
protected:
    // Registers one identity, stores a certificate and an expiry, and enables and links both kinds.
    void logIn() {
        auto& service = KalvorCryptoTokenKitService::shared();
        // The subject is turned into a certificate so that saveCertificate can register it with
        // the token driver.
        const auto certificate = service.getCertificateFromB64(certificateBase64({"CN=ANA PEREZ - 12345678Z"}));
        ASSERT_TRUE(certificate);
        ASSERT_TRUE(service.saveCertificate(KalvorUser{KalvorUserType::citizen}, {"url", "sid", "t", {}}, *certificate));
        // Adds the matching entry to the certificate list so tests can check whether sign-out
        // keeps it.
        UserCertsManager::shared().addOrReplaceCertificate(
            Certificado("sid", "ANA PEREZ - 12345678Z", "", "", true, TipoCertificado::ciudadano));
        UserCertsManager::shared().saveUserInfo(UserInfo{"ANA PEREZ", "12345678Z"});
        // The expiry is an hour ahead on the run loop's clock, so tests can check whether it is
        // deleted.
        manager().setCredentialsExperationDate(IdentityTestEnvironment::shared().runLoop().now() + 1h);
        // Every flag starts true, so tests can see which ones an operation clears.
        for (const auto& flag : flagCases()) flag.set();
    }

    // True only if a driver exists and its first configuration holds at least one token
    // configuration.
    static bool registered() {
        const auto drivers = TKTokenDriverConfiguration::driverConfigurations();
        return !drivers.empty() && !drivers.begin()->second.tokenConfigurations().empty();
    }
    // A missing key reads as false.
    static bool flagSet(const char* key) { return defaults().boolValue(key).value_or(false); }
};

// Each flag is expected to read false before it is first set.
TEST_F(KalvorUserManagerTest, FlagsReadFalseUntilSetAndEachWritesItsOwnKey) {
    EXPECT_EQ(manager().getDni(), "");
    for (const auto& flag : flagCases()) {
        EXPECT_FALSE(flag.read()) << flag.key;
        flag.set();
        EXPECT_TRUE(flag.read()) << flag.key;
        EXPECT_EQ(defaults().boolValue(flag.key), true) << flag.key;
        flag.clear();
        EXPECT_FALSE(flag.read()) << flag.key;
        EXPECT_EQ(defaults().boolValue(flag.key), false) << flag.key;
    }
}

TEST_F(KalvorUserManagerTest, DniIsAStringUnderItsKey) {
    manager().setDni("12345678Z");
    EXPECT_EQ(defaults().string("userDniKey"), "12345678Z");
    EXPECT_EQ(manager().getDni(), "12345678Z");
    // A non-string value under the key reads back as an empty DNI.
    defaults().set("userDniKey", true);
    EXPECT_EQ(manager().getDni(), "");
}

// Clearing the certificate flags leaves the registration, the certificate list and the expiry
// untouched.
TEST_F(KalvorUserManagerTest, DisablingOneKindChangesOnlyItsFlag) {
    logIn();
    manager().desactivarCertificadoPersonal();
    manager().desactivarCertificadoProfesional();
    EXPECT_TRUE(registered());
    EXPECT_EQ(UserCertsManager::shared().getAllCertificates().size(), 1u);
    EXPECT_TRUE(UserCertsManager::shared().getCredentialsExpirationDate());
}

TEST_F(KalvorUserManagerTest, ClosingAndDisablingKeepsLinksListAndUserInfo) {
    logIn();
    // Unregisters, deletes the expiry and clears both certificate flags, but keeps the link flags,
    // the certificate list and the user info.
    manager().cerrarSesionYdesactivarCertificados();
    EXPECT_FALSE(registered());
    EXPECT_FALSE(defaults().contains("CredentialesExpirationDateKey"));
    EXPECT_FALSE(flagSet("certificadoPersonalStatusKey"));
    EXPECT_FALSE(flagSet("certificadoProfesionalStatusKey"));
    EXPECT_TRUE(flagSet("cuentaPersonalStatusKey"));
    EXPECT_TRUE(flagSet("cuentaProfesionalStatusKey"));
    EXPECT_EQ(UserCertsManager::shared().getAllCertificates().size(), 1u);
    EXPECT_TRUE(UserCertsManager::shared().getUserInfo());
}

TEST_F(KalvorUserManagerTest, ClosingAndRemovingKeepsEveryFlag) {
    logIn();
    // Unlike the variant above, the certificate flags stay set.
    manager().cerrarSesionYeliminarCertificados();
    EXPECT_FALSE(registered());
    EXPECT_FALSE(defaults().contains("CredentialesExpirationDateKey"));
    EXPECT_TRUE(flagSet("certificadoPersonalStatusKey"));
    EXPECT_TRUE(flagSet("certificadoProfesionalStatusKey"));
}

TEST_F(KalvorUserManagerTest, ForwardsToTheStoreAndTheRegistration) {
    logIn();
    manager().removeCertificatesFromCtk();
    EXPECT_FALSE(registered());

    // An empty optional deletes the stored expiry instead of storing an empty value.
    manager().setCredentialsExperationDate(std::nullopt);
    EXPECT_FALSE(defaults().contains("CredentialesExpirationDateKey"));

    auto certificado = Certificado("sid", "OTRO - 1", "", "", false, TipoCertificado::profesional);
    // Same identifier "sid", so the list entry is replaced and the owner read back is the new one.
    manager().actualizarCertificado(certificado);
    EXPECT_EQ(UserCertsManager::shared().getCertificateById("sid")->propietario, "OTRO - 1");

    // Only the user info is removed; the certificate list keeps its one entry.
    manager().eliminarCuentaUsuario();
    EXPECT_FALSE(defaults().contains("USER_INFO_KEY"));
    EXPECT_EQ(UserCertsManager::shared().getAllCertificates().size(), 1u);
}

TEST_F(KalvorUserManagerTest, DownloadAnswerIsHandedBackUnchanged) {
    auto& server = IdentityTestEnvironment::shared().server();
    server.reset();
    const std::string userPath = std::string("/ciud/") + ApiRoutes::me;
    auto credential = std::make_shared<OAuthCredential>();
    credential->accessToken = "token";
    const KalvorUser user{KalvorUserType::citizen, credential};

    // An answer without sign_identities yields no list at all, while an empty array yields an
    // empty list.
    server.answer(userPath, R"({"name":"ANA PEREZ","dni":"12345678Z"})");
    EXPECT_EQ(manager().downloadAndSaveUserCertificates(user), std::nullopt);

    server.answer(userPath, R"({"name":"ANA PEREZ","dni":"12345678Z","sign_identities":[]})");
    const auto none = manager().downloadAndSaveUserCertificates(user);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    // Without a credential the result is an empty list and no request is sent, so the server sees
    // only the two requests above.
    const auto withoutCredential = manager().downloadAndSaveUserCertificates(KalvorUser{KalvorUserType::citizen});
    ASSERT_TRUE(withoutCredential);
    EXPECT_TRUE(withoutCredential->empty());
    EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
