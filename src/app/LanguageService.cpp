/*
 * Keeps the interface language in user defaults and switches it by restarting the program.
 * cambiarIdioma compares the requested pop-up index with the stored one and asks to restart. On
 * confirm, changeLanguage writes the preferred-languages array and the language record, then
 * relaunch starts a shell that runs the executable again while this instance exits. On cancel,
 * showAgain opens the status item's screen and navigates to the given one.
 */
#include "LanguageService.h"

#include <QCoreApplication>

#include "AppDelegate.h"
#include "Log.h"
#include "identity/Localized.h"
#include "platform/Alert.h"
#include "qt/Application.h"
#include "platform/UserDefaults.h"

namespace Vantreo {

namespace {

const std::string preferredLanguagesKey = "AppleLanguages";
const std::string languageRecordKey = "UserDefaultLanguage";

// Results of runModal follow the order the buttons are added: OK first, Cancel second.
constexpr int confirmButton = 0;
constexpr int cancelButton = 1;

// Inside double quotes the shell still expands these four; escaped, the path reaches exec as one word.
std::string doubleQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char character : text) {
        // E.g. the path a$b"c becomes "a\$b\"c", with the outer quotes added around it.
        if (character == '\\' || character == '"' || character == '$' || character == '`') quoted += '\\';
        quoted += character;
    }
    return quoted + "\"";
}

int askToRestart() {
    Alert alert;
    alert.alertStyle = Alert::Style::warning;
    alert.messageText = localized("restart");
    alert.informativeText = localized("Haz clic en OK para continuar");
    alert.addButton(localized("OK"));
    alert.addButton(localized("Cancelar"));
    return alert.runModal();
}

}  // namespace

LanguageService& LanguageService::shared() {
    static LanguageService instance;
    return instance;
}

nlohmann::json LanguageService::getSelectedLanguage() {
    // A stored dictionary is returned as it is, even without a selectorIndex; selectorIndex()
    // falls back for that case.
    if (auto stored = UserDefaults::standard().dictionary(languageRecordKey)) return *stored;
    return {{"code", languageEScode}, {"selectorIndex", LANGUAGE_ES_INDEX}};
}

void LanguageService::changeLanguage(const std::string& code) {
    auto& defaults = UserDefaults::standard();
    defaults.setArray(preferredLanguagesKey, nlohmann::json::array({code}));
    // Only the ES code is recorded with the ES index; any other code gets the EU index.
    defaults.setDictionary(languageRecordKey,
                           {{"code", code}, {"selectorIndex", code == languageEScode ? LANGUAGE_ES_INDEX : LANGUAGE_EU_INDEX}});
    defaults.synchronize();
}

void LanguageService::cambiarIdioma(int index, std::shared_ptr<ViewController> vc) {
    log("index " + std::to_string(index), "cambiarIdioma(_:_:)");
    const int current = selectorIndex(getSelectedLanguage());
    log("currentLang: " + std::to_string(current), "cambiarIdioma(_:_:)");
    // Choosing the language already stored asks nothing and changes nothing.
    if (index == current) return;

    switch (askToRestart()) {
    case confirmButton:
        // An index other than the two known ones changes no setting but still relaunches.
        if (index == LANGUAGE_ES_INDEX) changeLanguage(languageEScode);
        if (index == LANGUAGE_EU_INDEX) changeLanguage(languageEUcode);
        relaunch();
        break;
    case cancelButton:
        showAgain(std::move(vc));
        break;
    // Any other modal result leaves the language and the screen as they are.
    default:
        break;
    }
}

int LanguageService::selectorIndex(const nlohmann::json& record) {
    const auto found = record.find("selectorIndex");
    // A missing key or a non-integer value, such as "1" as a string or 1.5, gives the ES index.
    if (found == record.end() || !found->is_number_integer()) return LANGUAGE_ES_INDEX;
    return found->get<int>();
}

std::string LanguageService::relaunchCommand(const std::string& executablePath) {
    // E.g. /opt/v/app gives: sleep 0.5; exec "/opt/v/app", so the shell is replaced by the program
    // after half a second.
    return "sleep 0.5; exec " + doubleQuoted(executablePath);
}

// The shell waits for this instance to end before it starts the next; this one ends whether or not the shell
// could be started.
void LanguageService::relaunch() {
    auto& application = Application::shared();
    application.startDetached("/bin/sh",
                              {"-c", relaunchCommand(QCoreApplication::applicationFilePath().toStdString())});
    application.terminate();
    application.exit(0);
}

// The status button's action opens a main screen first; the given screen then replaces it.
void LanguageService::showAgain(std::shared_ptr<ViewController> vc) {
    auto* delegate = AppDelegate::shared();
    auto* manager = delegate ? delegate->statusItemManager.data() : nullptr;
    // With no delegate, manager, status item or button, nothing is clicked and the screen is not
    // shown.
    if (!manager || !manager->statusItem || !manager->statusItem->button()) return;
    manager->statusItem->button()->performClick();
    manager->navigateToVC(std::move(vc));
}

}  // namespace Vantreo
