#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

class QTranslator;

// The application's translation tables (Spanish and Basque, the Spanish text being the key). The language
// in effect is chosen once, at start-up, and lasts for the life of the process.
class TranslationTables {
public:
    // Every text the application looks up goes through this context; interface files keep their own.
    static constexpr const char* context = "Vantreo";

    // The first entry of the preferred-language list when it is "es" or "eu"; otherwise the desktop's
    // language when it is one of them; otherwise Spanish.
    static std::string languageInEffect();
    // The same rule over the first preferred language (empty when there is none) and the desktop's
    // locale name ("eu_ES", "C").
    static std::string languageInEffect(const std::string& preferred, const std::string& desktopLocale);
    // Loads the table of the language, with Qt's own translations of its widgets and web engine where the
    // system has them, into the Qt application, and makes localized() look texts up in that table.
    static void install(const std::string& languageCode);

    // The key's text in the table in effect, or the key itself, which then counts as a miss.
    static std::string translate(const std::string& key);
    // The keys looked up since the last install that the table in effect has no entry for.
    static std::set<std::string> misses();

private:
    static std::unique_ptr<QTranslator>& translator();
    static std::vector<std::unique_ptr<QTranslator>>& qtTranslators();
};
