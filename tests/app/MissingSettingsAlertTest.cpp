// The alert about settings missing from the installation: in Spanish and Basque like every other text, and
// still naming the file, the key and the variable that names another file.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "AppTestEnvironment.h"
#include "MissingSettingsAlert.h"
#include "platform/Deployment.h"
#include "qt/TranslationTables.h"
#include "support/TemporaryDirectory.h"

namespace {

struct AlertCase {
    const char* name;
    const char* language;
    bool fileWritten;  // with every key but "sentryDsnKalvor"; none: the file itself is missing
    const char* title;
    const char* explanation;  // %1: the file
};

const AlertCase kAlertCases[] = {
    {"SpanishMissingFile", "es", false, "Falta la configuración de la instalación",
     "No se puede usar el archivo de configuración %1: falta o no es válido. Escríbelo a partir de "
     "deployment.example.json o indica otro archivo en la variable VANTREO_DEPLOYMENT."},
    {"SpanishMissingKey", "es", true, "Falta la configuración de la instalación",
     "Al archivo de configuración %1 le falta la clave \"sentryDsnKalvor\", o no es un texto. Añádela o indica "
     "otro archivo en la variable VANTREO_DEPLOYMENT."},
    {"BasqueMissingFile", "eu", false, "Instalazioaren konfigurazioa falta da",
     "Ezin da %1 konfigurazio-fitxategia erabili: falta da edo ez da baliozkoa. Idatzi deployment.example.json "
     "oinarri hartuta, edo adierazi beste fitxategi bat VANTREO_DEPLOYMENT aldagaian."},
    {"BasqueMissingKey", "eu", true, "Instalazioaren konfigurazioa falta da",
     "%1 konfigurazio-fitxategiari \"sentryDsnKalvor\" gakoa falta zaio, edo ez da testua. Gehitu, edo adierazi "
     "beste fitxategi bat VANTREO_DEPLOYMENT aldagaian."},
};

void PrintTo(const AlertCase& testCase, std::ostream* stream) { *stream << testCase.name; }

class MissingSettingsAlertTest : public AppTestEnvironment, public testing::WithParamInterface<AlertCase> {
protected:
    void TearDown() override {
        TranslationTables::install("es");
        AppTestEnvironment::TearDown();
    }

    // The error the installation's file gives when the error-tracking address is read from it.
    DeploymentError errorOf(const std::filesystem::path& file) {
        try {
            Deployment::fromFile(file).text("sentryDsnKalvor");
        } catch (const DeploymentError& error) {
            return error;
        }
        ADD_FAILURE() << "no DeploymentError";
        return DeploymentError("", file);
    }

    TemporaryDirectory folder_;
};

TEST_P(MissingSettingsAlertTest, NamesTheFileTheKeyAndTheVariableInTheLanguageInEffect) {
    const auto& c = GetParam();
    // A "%2" in the file's name stays as it is.
    const auto file = folder_.path() / "100%2 de despliegue" / "deployment.json";
    if (c.fileWritten) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << R"({"desaCiudDomain": "https://127.0.0.1/"})";
    }
    TranslationTables::install(c.language);

    Vantreo::showMissingSettingsAlert(errorOf(file));

    ASSERT_EQ(alerts->shown().size(), 1u);
    const Alert& alert = alerts->shown()[0];
    EXPECT_EQ(alert.alertStyle, Alert::Style::critical);
    EXPECT_EQ(alert.messageText, c.title);
    std::string expected = c.explanation;
    expected.replace(expected.find("%1"), 2, file.string());
    EXPECT_EQ(alert.informativeText, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingSettingsAlertTest, testing::ValuesIn(kAlertCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
