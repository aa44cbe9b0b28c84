// Building the main screen of a user with ten stored certificates (five of each account kind, both cards
// shown, a valid session): the screen, its interface file, the reads of the stores, one row view per
// certificate and the log lines the screen writes, as each click on the tray icon builds it afresh.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>

#include <benchmark/benchmark.h>

#include "MainMenuVC.h"
#include "identity/Certificado.h"
#include "identity/KalvorUserManager.h"
#include "identity/UserCertsManager.h"
#include "identity/UserPreferencesManager.h"
#include "qt/Application.h"
#include "qt/QtRunLoop.h"
#include "platform/RunLoop.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"
#include "support/TestDeployment.h"

namespace {

constexpr int kCertificatesPerKind = 5;

void storeTenCertificates() {
    auto& certificates = UserCertsManager::shared();
    for (int index = 0; index < kCertificatesPerKind; ++index) {
        const std::string number = std::to_string(index);
        certificates.addOrReplaceCertificate(Certificado("personal-" + number, "ANA PEREZ GARCIA - 1234567" + number + "Z",
                                                         "Forlu", "1234567" + number + "Z", true,
                                                         TipoCertificado::ciudadano));
        certificates.addOrReplaceCertificate(Certificado("profesional-" + number, "ANA PEREZ GARCIA - 12345678Z",
                                                         "KALVOR SOLUCIONES " + number + " SL", "B1234567" + number, true,
                                                         TipoCertificado::profesional));
    }
    UserPreferencesManager::setPersonalOptionStatus(true);
    UserPreferencesManager::setProfessionalStatusOption(true);
    KalvorUserManager::shared().activarCertificadoPersonal();
    KalvorUserManager::shared().activarCertificadoProfesional();
    KalvorUserManager::shared().setCredentialsExperationDate(RunLoop::main().now() + std::chrono::hours(1));
}

void MainScreenWithTenCertificates(benchmark::State& state) {
    storeTenCertificates();
    int rows = 0;
    for (auto _ : state) {
        auto screen = std::make_shared<Vantreo::MainMenuVC>();
        screen->view();
        rows = screen->personalCertsTableView->numberOfRows() + screen->profesionalCertsTableView->numberOfRows();
        state.PauseTiming();
        // A running session timer keeps its screen alive, as it does in the application; stopped here so
        // that each screen goes with its iteration.
        if (screen->sessionTimer) screen->sessionTimer->invalidate();
        screen.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}

BENCHMARK(MainScreenWithTenCertificates)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const TemporaryDirectory folder;
    for (const auto* name : {"data", "config"}) std::filesystem::create_directories(folder / name);
    // Stores of their own, and log collectors on loopback.
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", (folder / "data").string());
    environment.set("XDG_CONFIG_HOME", (folder / "config").string());
    environment.set("VANTREO_DEPLOYMENT", writeTestDeployment(folder.path()).string());

    Application::prepare();
    QApplication application(argc, argv);
    QtRunLoop runLoop;
    RunLoop::setMain(&runLoop);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RunLoop::setMain(nullptr);
    return 0;
}
