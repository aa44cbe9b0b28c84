/*
 * Tests the identity records on their own, without a server or a store. Certificado derives a name
 * and a number from its owner text when it is built, but takes them exactly as stored when read
 * from JSON. Certificado and UserInfo are written with fixed member names, and any missing, null
 * or mistyped required member makes reading fail, including inside an array. Further tests pin the
 * text forms of the two enums, the token-free description of KalvorUser and the global lookup
 * behind localized.
 */
#include <memory>
#include <ostream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "identity/Certificado.h"
#include "identity/KalvorUser.h"
#include "identity/KalvorUserType.h"
#include "identity/Localized.h"
#include "identity/TipoCertificado.h"
#include "identity/UserInfo.h"

namespace {

using nlohmann::json;

TEST(KalvorUserTypeTest, TextFormIsTheCaseName) {
    EXPECT_EQ(to_string(KalvorUserType::profesional), "profesional");
    EXPECT_EQ(to_string(KalvorUserType::citizen), "citizen");
}

// Parsing accepts only the exact upper-case raw values. Lower case and empty text give no value.
TEST(TipoCertificadoTest, RawValuesAreExactAndCaseSensitive) {
    EXPECT_EQ(rawValue(TipoCertificado::ciudadano), "CIUDADANO");
    EXPECT_EQ(rawValue(TipoCertificado::profesional), "PROFESIONAL");
    EXPECT_EQ(tipoCertificado("CIUDADANO"), TipoCertificado::ciudadano);
    EXPECT_EQ(tipoCertificado("PROFESIONAL"), TipoCertificado::profesional);
    EXPECT_EQ(tipoCertificado("profesional"), std::nullopt);
    EXPECT_EQ(tipoCertificado(""), std::nullopt);
}

// The name and number the constructor is expected to derive from `propietario`. An absent name
// means no separator was found, and the number is then empty.
struct OwnerCase {
    std::string propietario;
    std::optional<std::string> nombre;
    std::optional<std::string> dni;
};

// gtest names failing cases by their owner text through this overload.
void PrintTo(const OwnerCase& ownerCase, std::ostream* stream) { *stream << '"' << ownerCase.propietario << '"'; }

class OwnerDerivationTest : public testing::TestWithParam<OwnerCase> {};

TEST_P(OwnerDerivationTest, NameAndNumberComeFromTheOwnerText) {
    const Certificado certificado("id", GetParam().propietario, "ORG", "B1", true, TipoCertificado::ciudadano);
    EXPECT_EQ(certificado.nombre, GetParam().nombre);
    EXPECT_EQ(certificado.dni, GetParam().dni);
}

// The owner splits at the first " - " (space, hyphen, space). The part before it is the name, and
// the part after it, up to any further " - ", is the number. So "ANA - 12345678Z - EXTRA" gives
// "ANA" and "12345678Z". "ANA-12345678Z" has no spaced separator, so it gives no name and an empty
// number.
INSTANTIATE_TEST_SUITE_P(
    Owners, OwnerDerivationTest,
    testing::Values(OwnerCase{"ANA PEREZ - 12345678Z", "ANA PEREZ", "12345678Z"},
                    OwnerCase{"ANA - 12345678Z - EXTRA", "ANA", "12345678Z"},
                    OwnerCase{"ANA PEREZ", std::nullopt, ""}, OwnerCase{"", std::nullopt, ""},
                    OwnerCase{" - 12345678Z", "", "12345678Z"}, OwnerCase{"ANA - ", "ANA", ""},
                    OwnerCase{"ANA-12345678Z", std::nullopt, ""}));

// "ANA PEREZ" has no separator, so the name is absent and left out. The number is the empty string
// and is written as one.
TEST(CertificadoJsonTest, WritesTheFieldNamesAndLeavesAbsentOptionalsOut) {
    const Certificado certificado("id-1", "ANA PEREZ", "ORG", "B1", false, TipoCertificado::profesional);
    const json written = certificado;
    EXPECT_EQ(written, json::parse(R"({"id":"id-1","propietario":"ANA PEREZ","organizacion":"ORG","dni":"",
                                       "cif":"B1","activo":false,"tipo":"PROFESIONAL"})"));
}

// description covers all eight fields. The second record checks that an absent name and number
// also survive writing and reading.
TEST(CertificadoJsonTest, RoundTripKeepsAllEightFields) {
    Certificado certificado("id-1", "ANA PEREZ - 12345678Z", "ORG", "B1", true, TipoCertificado::ciudadano);
    Certificado withoutOptionals = certificado;
    withoutOptionals.nombre.reset();
    withoutOptionals.dni.reset();
    for (const auto& original : {certificado, withoutOptionals}) {
        const auto read = json::parse(json(original).dump()).get<Certificado>();
        EXPECT_EQ(read.description(), original.description());
    }
}

// "ANA - 1" would derive "ANA" and "1" if the record were built, but read values are not derived.
// A null name and a missing number stay absent, and the unknown "extra" member is ignored.
TEST(CertificadoJsonTest, ReadsNombreAndDniAsStoredWithoutDerivingThem) {
    const auto read = json::parse(R"({"id":"i","propietario":"ANA - 1","organizacion":"O","cif":"C",
                                      "activo":true,"tipo":"CIUDADANO","nombre":null,"extra":5})")
                          .get<Certificado>();
    EXPECT_EQ(read.nombre, std::nullopt);
    EXPECT_EQ(read.dni, std::nullopt);
    EXPECT_EQ(read.propietario, "ANA - 1");
}

// A member and the value it is given; no value removes the member.
struct BadMember {
    const char* name;
    std::optional<json> value;
};

void PrintTo(const BadMember& member, std::ostream* stream) {
    *stream << member.name << " = " << (member.value ? member.value->dump() : "missing");
}

class BadCertificadoJsonTest : public testing::TestWithParam<BadMember> {};

// Each case starts from a valid record and breaks one member. A single bad record must also fail
// the whole array.
TEST_P(BadCertificadoJsonTest, FailsTheReadingOfTheRecordAndOfItsArray) {
    json record = json::parse(R"({"id":"i","propietario":"P","organizacion":"O","cif":"C","activo":true,
                                  "tipo":"CIUDADANO"})");
    if (GetParam().value) {
        record[GetParam().name] = *GetParam().value;
    } else {
        record.erase(GetParam().name);
    }
    EXPECT_ANY_THROW(record.get<Certificado>());
    EXPECT_ANY_THROW(json::array({record}).get<std::vector<Certificado>>());
}

INSTANTIATE_TEST_SUITE_P(Members, BadCertificadoJsonTest,
                         testing::Values(BadMember{"tipo", json("ciudadano")}, BadMember{"tipo", json("OTRO")},
                                         BadMember{"activo", json(1)}, BadMember{"id", json(nullptr)},
                                         BadMember{"cif", std::nullopt}, BadMember{"dni", json(7)},
                                         BadMember{"propietario", json(3)}));

TEST(UserInfoJsonTest, RoundTripWithExactKeys) {
    const UserInfo info{"ANA PEREZ", "12345678Z"};
    const json written = info;
    EXPECT_EQ(written, json({{"nombre", "ANA PEREZ"}, {"dniCif", "12345678Z"}}));
    const auto read = json::parse(written.dump()).get<UserInfo>();
    EXPECT_EQ(read.nombre, "ANA PEREZ");
    EXPECT_EQ(read.dniCif, "12345678Z");
}

// Cases are a missing member, a null member, a number where text is expected, and an array in
// place of an object.
TEST(UserInfoJsonTest, MissingNullOrMistypedMembersFail) {
    for (const char* text : {R"({"nombre":"A"})", R"({"nombre":"A","dniCif":null})", R"({"nombre":1,"dniCif":"B"})",
                             R"(["A","B"])"}) {
        EXPECT_ANY_THROW(json::parse(text).get<UserInfo>()) << text;
    }
}

// The description leaves the access token out, but accessToken still returns it. A user built
// without a credential answers an empty token.
TEST(KalvorUserTest, DescriptionShowsNoAccessToken) {
    auto credential = std::make_shared<OAuthCredential>();
    credential->accessToken = "secret-access-token-123";
    const KalvorUser user{KalvorUserType::profesional, credential, "12345678Z", std::nullopt,
                          std::vector<KalvorSignIdentity>{{"https://x/1", "sid-1", "t", {"CIF:B1"}}}};
    const auto text = user.description();
    EXPECT_EQ(text.find("secret-access-token-123"), std::string::npos) << text;
    EXPECT_NE(text.find("profesional"), std::string::npos);
    EXPECT_NE(text.find("sid-1"), std::string::npos);
    EXPECT_EQ(user.accessToken(), "secret-access-token-123");
    EXPECT_EQ(KalvorUser{KalvorUserType::citizen}.accessToken(), "");
}

// The lookup is global. The test removes it again at the end, so later tests see keys returned
// unchanged.
TEST(LocalizedTest, AnswersTheKeyUntilALookupIsInstalled) {
    EXPECT_EQ(localized("Sesión expirada"), "Sesión expirada");
    setLocalizedLookup([](const std::string& key) { return key == "Aceptar" ? std::string("Onartu") : key; });
    EXPECT_EQ(localized("Aceptar"), "Onartu");
    EXPECT_EQ(localized("Error"), "Error");
    setLocalizedLookup(nullptr);
    EXPECT_EQ(localized("Aceptar"), "Aceptar");
}

}  // namespace
