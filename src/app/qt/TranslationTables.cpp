#include "qt/TranslationTables.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include "identity/Localized.h"
#include "platform/UserDefaults.h"

namespace {

bool offered(const std::string& code) { return code == "es" || code == "eu"; }

std::string preferredLanguage() {
    const auto list = UserDefaults::standard().array("AppleLanguages");
    if (!list || list->empty() || !(*list)[0].is_string()) return {};
    return (*list)[0].get<std::string>();
}

std::string languageOf(const std::string& localeName) { return localeName.substr(0, localeName.find('_')); }

}  // namespace

std::string TranslationTables::languageInEffect() {
    return languageInEffect(preferredLanguage(), QLocale::system().name().toStdString());
}

std::string TranslationTables::languageInEffect(const std::string& preferred, const std::string& desktopLocale) {
    if (offered(preferred)) return preferred;
    if (const auto desktop = languageOf(desktopLocale); offered(desktop)) return desktop;
    return "es";
}

std::unique_ptr<QTranslator>& TranslationTables::translator() {
    static std::unique_ptr<QTranslator> installed;
    return installed;
}

void TranslationTables::install(const std::string& languageCode) {
    auto& current = translator();
    if (current) QCoreApplication::removeTranslator(current.get());
    current = std::make_unique<QTranslator>();
    if (current->load(QString::fromStdString(":/i18n/vantreo_" + languageCode + ".qm"))) {
        QCoreApplication::installTranslator(current.get());
    }
    setLocalizedLookup(translate);
}

std::string TranslationTables::translate(const std::string& key) {
    const QString text = QCoreApplication::translate(context, key.c_str());
    return text.isEmpty() ? key : text.toStdString();
}
