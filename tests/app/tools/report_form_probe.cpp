// Opens the problem-report screen in a process of its own, as the application does after a restart, and prints
// what its four fields hold as one JSON object: {"nombre": ..., "correo": ..., "aplicacion": ..., "descripcion": ...}.
// It sits beside app_tests and reads its Info.json, so it sees the same standard defaults as the tests.
#include <QApplication>
#include <QLineEdit>

#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>

#include "ReportVC.h"
#include "platform/ManualRunLoop.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ManualRunLoop runLoop;
    RunLoop::setMain(&runLoop);
    const auto report = std::make_shared<Vantreo::ReportVC>();
    report->view();
    const nlohmann::json texts = {{"nombre", report->nombreTextField->text().toStdString()},
                                  {"correo", report->correoTextField->text().toStdString()},
                                  {"aplicacion", report->aplicacionTextField->text().toStdString()},
                                  {"descripcion", report->descripcionTextField->text().toStdString()}};
    std::cout << "TEXTS " << texts.dump() << std::endl;
    return 0;
}
