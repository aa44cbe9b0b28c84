/*
 * Tests the shared UserCertsManager through the fixture's raw defaults store and its diagnostic
 * log. The store keeps the certificate list as a JSON array under "CertificatesKey", the user info
 * as JSON under "USER_INFO_KEY", and the expiry under "CredentialesExpirationDateKey". Tests write
 * records through the store, then check its reads, the raw stored values and the log lines each
 * call leaves. Other tests plant bad values directly in the defaults to check that reads fall back
 * to empty or none.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "IdentityStoreFixture.h"
#include "identity/UserCertsManager.h"

namespace {

using namespace std::chrono_literals;

// The owner text contains a separator, so the record derives the number "12345678Z".
Certificado personal(const std::string& id, bool activo = true) {
    return Certificado(id, "ANA PEREZ - 12345678Z", "ORG", "B1", activo, TipoCertificado::ciudadano);
}

// A custom owner lets a test choose the derived number or pass text that cannot be encoded.
Certificado profesional(const std::string& id, const std::string& propietario = "LUIS GIL - 87654321X") {
    return Certificado(id, propietario, "EMPRESA SL", "B2", true, TipoCertificado::profesional);
}

// Ids in stored order, so order can be compared as a whole.
std::vector<std::string> ids(const std::vector<Certificado>& certificados) {
    std::vector<std::string> result;
    for (const auto& certificado : certificados) result.push_back(certificado.id);
    return result;
}

// store is the process-wide instance. Times come from the test environment's run loop clock, which
// is the `now` that expiry checks compare against.
class UserCertsManagerTest : public IdentityStoreFixture {
protected:
    UserCertsManager& store = UserCertsManager::shared();
    Date now() const { return IdentityTestEnvironment::shared().runLoop().now(); }
};

// With nothing stored, a missing expiry counts as expired, the DNI is empty and nothing is logged.
TEST_F(UserCertsManagerTest, EmptyDefaultsReadAsNothing) {
    EXPECT_TRUE(store.getAllCertificates().empty());
    EXPECT_EQ(store.getUserInfo(), std::nullopt);
    EXPECT_EQ(store.getCredentialsExpirationDate(), std::nullopt);
    EXPECT_TRUE(store.credentialsExpired());
    EXPECT_EQ(store.getUserDniFromProfesionalCertificates(), "");
    EXPECT_EQ(diagnosticText(), "");
}

// Only the id decides a match, so "a" comes back as professional in its original first place. Four
// calls make three saves and one replacement, and exists compares ids case-sensitively.
TEST_F(UserCertsManagerTest, AddOrReplaceMatchesByIdAloneAndKeepsPositions) {
    store.addOrReplaceCertificate(personal("a"));
    store.addOrReplaceCertificate(personal("b"));
    store.addOrReplaceCertificate(profesional("a"));
    store.addOrReplaceCertificate(profesional("c"));

    const auto all = store.getAllCertificates();
    EXPECT_EQ(ids(all), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(all[0].tipo, TipoCertificado::profesional);
    EXPECT_TRUE(store.exists("b"));
    EXPECT_FALSE(store.exists("B"));
    EXPECT_EQ(store.getCertificateById("a")->organizacion, "EMPRESA SL");
    EXPECT_EQ(ids(store.getPersonallCertificates()), std::vector<std::string>{"b"});
    EXPECT_EQ(ids(store.getProfessionalCertificates()), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(diagnosticLinesWith("addOrReplaceCertificate(_:): Guardar certificado: Certificado(").size(), 3u);
    EXPECT_EQ(diagnosticLinesWith("addOrReplaceCertificate(_:): Reemplazar certificado: Certificado(").size(), 1u);
}

TEST_F(UserCertsManagerTest, StoresTheListAsAJsonArrayOfRecords) {
    store.addOrReplaceCertificate(personal("a"));
    const auto data = defaults().data("CertificatesKey");
    ASSERT_TRUE(data);
    const auto stored = nlohmann::json::parse(*data);
    ASSERT_TRUE(stored.is_array());
    EXPECT_EQ(stored[0].at("id"), "a");
    EXPECT_EQ(stored[0].at("tipo"), "CIUDADANO");
}

// Keeping state means an existing record's activo wins, here false, while its other fields are
// updated. A new id keeps the activo it was given.
TEST_F(UserCertsManagerTest, RetainingStateKeepsADisabledRecordDisabled) {
    store.addOrReplaceCertificate(personal("a", false));
    auto updated = personal("a", true);
    updated.organizacion = "NUEVA";
    store.addOrReplaceCertificateRetainingState(updated);
    store.addOrReplaceCertificateRetainingState(personal("b", true));

    const auto all = store.getAllCertificates();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_FALSE(all[0].activo);
    EXPECT_EQ(all[0].organizacion, "NUEVA");
    EXPECT_TRUE(all[1].activo);
    EXPECT_EQ(diagnosticLinesWith("Reemplazar certificado manteniendo estado: a").size(), 1u);
    EXPECT_EQ(diagnosticLinesWith("addOrReplaceCertificateRetainingState(_:): Guardar certificado: b").size(), 1u);
}

// Removing either kind also drops the expiry. Once the last record goes, the key still holds an
// empty array; only removeAllCertificates deletes the key itself.
TEST_F(UserCertsManagerTest, RemovingOneKindKeepsTheOtherAndTheUserInfoButNotTheExpiry) {
    store.saveUserInfo(UserInfo{"ANA PEREZ", "12345678Z"});
    store.addOrReplaceCertificate(personal("a"));
    store.addOrReplaceCertificate(profesional("p"));
    store.setCredentialsExperationDate(now() + 1h);

    store.removeProfesionalCertificates();
    EXPECT_EQ(ids(store.getAllCertificates()), std::vector<std::string>{"a"});
    EXPECT_FALSE(defaults().contains("CredentialesExpirationDateKey"));

    store.removePersonalCertificates();
    ASSERT_TRUE(defaults().data("CertificatesKey"));
    EXPECT_EQ(nlohmann::json::parse(*defaults().data("CertificatesKey")), nlohmann::json::array());
    EXPECT_EQ(store.getUserInfo()->dniCif, "12345678Z");
}

TEST_F(UserCertsManagerTest, RemoveAllLeavesOnlyTheUserInfo) {
    store.saveUserInfo(UserInfo{"ANA PEREZ", "12345678Z"});
    store.addOrReplaceCertificate(personal("a"));
    store.setCredentialsExperationDate(now());

    store.removeAllCertificates();
    EXPECT_FALSE(defaults().contains("CertificatesKey"));
    EXPECT_FALSE(defaults().contains("CredentialesExpirationDateKey"));
    EXPECT_TRUE(defaults().contains("USER_INFO_KEY"));
    EXPECT_EQ(diagnosticLinesWith("removeAllCertificates(): ").size(), 1u);
}

// An expiry one second ahead is not expired, and one second behind is. Setting none deletes the
// key and logs "nil", and a value that is not a date reads as none.
TEST_F(UserCertsManagerTest, ExpiryDateIsSetReadAndRemoved) {
    store.setCredentialsExperationDate(now() + 1s);
    EXPECT_FALSE(store.credentialsExpired());
    store.setCredentialsExperationDate(now() - 1s);
    EXPECT_TRUE(store.credentialsExpired());
    EXPECT_LT(std::chrono::abs(*store.getCredentialsExpirationDate() - (now() - 1s)), 1ms);

    store.setCredentialsExperationDate(std::nullopt);
    EXPECT_FALSE(defaults().contains("CredentialesExpirationDateKey"));
    EXPECT_EQ(diagnosticLinesWith("setCredentialsExperationDate(date:): nil").size(), 1u);

    defaults().set("CredentialesExpirationDateKey", "not a date");
    EXPECT_EQ(store.getCredentialsExpirationDate(), std::nullopt);
    store.setCredentialsExperationDate(now());
    store.clearCredentialsExpirationDate();
    EXPECT_FALSE(defaults().contains("CredentialesExpirationDateKey"));
}

// A record holding only an id cannot be decoded. Each of the two reads returns empty and logs
// once, and the key is kept. The next write replaces the list, so "a" is gone.
TEST_F(UserCertsManagerTest, AnUndecodableListReadsEmptyOnEveryReadUntilTheNextWrite) {
    defaults().set("CertificatesKey", dataFromString(R"([{"id":"a"}])"));
    EXPECT_TRUE(store.getAllCertificates().empty());
    EXPECT_TRUE(store.getPersonallCertificates().empty());
    EXPECT_EQ(diagnosticLinesWith("Error decoding certificates: ").size(), 2u);
    EXPECT_TRUE(defaults().contains("CertificatesKey"));

    store.addOrReplaceCertificate(personal("b"));
    EXPECT_EQ(ids(store.getAllCertificates()), std::vector<std::string>{"b"});
}

// A value that is not data reads as empty without a log line, unlike the undecodable data above.
TEST_F(UserCertsManagerTest, AListOfAnotherValueTypeReadsEmptySilently) {
    defaults().set("CertificatesKey", "text");
    EXPECT_TRUE(store.getAllCertificates().empty());
    EXPECT_EQ(diagnosticText(), "");
}

// Invalid UTF-8 in the owner makes JSON writing fail, so the list already stored, only "a", stays
// and one error is logged.
TEST_F(UserCertsManagerTest, ARecordThatCannotBeWrittenLeavesTheStoredListAlone) {
    store.addOrReplaceCertificate(personal("a"));
    store.addOrReplaceCertificate(profesional("b", "NOT UTF-8 \xff"));
    EXPECT_EQ(ids(store.getAllCertificates()), std::vector<std::string>{"a"});
    EXPECT_EQ(diagnosticLinesWith("saveCertificates(_:): Error saving certificates: ").size(), 1u);
}

TEST_F(UserCertsManagerTest, UserInfoIsStoredAsJsonAndBadDataReadsAsNone) {
    store.saveUserInfo(UserInfo{"ANA PEREZ", "12345678Z"});
    EXPECT_EQ(nlohmann::json::parse(*defaults().data("USER_INFO_KEY")),
              nlohmann::json({{"nombre", "ANA PEREZ"}, {"dniCif", "12345678Z"}}));
    EXPECT_EQ(diagnosticLinesWith("saveUserInfo(_:): UserInfo(").size(), 1u);

    // A user info without "dniCif" fails to decode and reads as none, with one log line.
    defaults().set("USER_INFO_KEY", dataFromString(R"({"nombre":"ANA"})"));
    EXPECT_EQ(store.getUserInfo(), std::nullopt);
    EXPECT_EQ(diagnosticLinesWith("getUserInfo(): Error decoding userInfo: ").size(), 1u);

    store.clearUserInfo();
    EXPECT_FALSE(defaults().contains("USER_INFO_KEY"));
}

// The DNI comes from the last professional record that has one. p3 has no DNI and the personal
// record is skipped, so p2's "222" wins over p1's "111".
TEST_F(UserCertsManagerTest, DniOfTheLastProfessionalRecordThatHasOne) {
    store.addOrReplaceCertificate(profesional("p1", "LUIS - 111"));
    store.addOrReplaceCertificate(personal("a"));
    store.addOrReplaceCertificate(profesional("p2", "EVA - 222"));
    auto withoutDni = profesional("p3");
    withoutDni.dni.reset();
    store.addOrReplaceCertificate(withoutDni);
    EXPECT_EQ(store.getUserDniFromProfesionalCertificates(), "222");
}

// One separator line is logged per record, and one type line for the professional record.
TEST_F(UserCertsManagerTest, DisableAllKeepsOrderAndDisablesEveryRecord) {
    store.addOrReplaceCertificate(personal("a"));
    store.addOrReplaceCertificate(profesional("b"));
    store.disableAllCertificates();
    const auto all = store.getAllCertificates();
    EXPECT_EQ(ids(all), (std::vector<std::string>{"a", "b"}));
    for (const auto& certificado : all) EXPECT_FALSE(certificado.activo);
    EXPECT_EQ(diagnosticLinesWith("disableAllCertificates(): Tipo: PROFESIONAL").size(), 1u);
    EXPECT_EQ(diagnosticLinesWith("disableAllCertificates(): -------").size(), 2u);
}

// Fixed ids in order. The second record is the professional one with its own CIF.
TEST_F(UserCertsManagerTest, MockCertificatesAreThreeEnabledPlaceholders) {
    store.createMockUserCerts();
    const auto all = store.getAllCertificates();
    EXPECT_EQ(ids(all), (std::vector<std::string>{"123abc", "456def", "789ghi"}));
    EXPECT_EQ(all[1].tipo, TipoCertificado::profesional);
    EXPECT_EQ(all[1].cif, "A123457");
    for (const auto& certificado : all) EXPECT_TRUE(certificado.activo);
    EXPECT_EQ(diagnosticLinesWith("createMockUserCerts(): finish").size(), 1u);
}

}  // namespace
