#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ViewController.h"

namespace Vantreo {

// The user's choice of interface language. A choice is stored only once the user confirms the restart,
// and takes effect in the relaunched instance: texts already on screen never change language.
class LanguageService {
public:
    static inline const std::string languageEScode = "es";
    static inline const std::string languageEUcode = "eu";
    static constexpr int LANGUAGE_ES_INDEX = 0;
    static constexpr int LANGUAGE_EU_INDEX = 1;

    static LanguageService& shared();

    virtual ~LanguageService() = default;
    LanguageService(const LanguageService&) = delete;
    LanguageService& operator=(const LanguageService&) = delete;

    // The stored record {"code", "selectorIndex"}, or the Spanish one when nothing is stored.
    virtual nlohmann::json getSelectedLanguage();
    virtual void changeLanguage(const std::string& code);
    // Asks to restart in the language of the pop-up index; on cancel shows the given screen.
    virtual void cambiarIdioma(int index, std::shared_ptr<ViewController> vc);

    // The "selectorIndex" of a language record; Spanish when the record holds no integer there.
    static int selectorIndex(const nlohmann::json& record);
    // The shell command that waits for this instance to go and starts the executable again.
    static std::string relaunchCommand(const std::string& executablePath);

protected:
    LanguageService() = default;

private:
    void relaunch();
    void showAgain(std::shared_ptr<ViewController> vc);
};

}  // namespace Vantreo
