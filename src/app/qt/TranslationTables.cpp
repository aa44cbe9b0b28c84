/*
 * Chooses the interface language, installs its translation tables into the Qt application and
 * answers lookups through translate. install removes the tables of any earlier call and installs
 * Qt's own tables where the system has them. It then loads the application's table from resources,
 * clears the recorded misses and points localized() at translate. Misses are kept in a
 * mutex-guarded set, because lookups may come from any thread.
 */
#include "qt/TranslationTables.h"

#include <mutex>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "identity/Localized.h"
#include "platform/UserDefaults.h"

namespace {

// Only these two codes have tables; any other code, the empty one included, is not offered.
bool offered(const std::string& code) { return code == "es" || code == "eu"; }

std::string preferredLanguage() {
    const auto list = UserDefaults::standard().array("AppleLanguages");
    // A missing list, an empty one or a first entry that is not a string yields the empty code,
    // which offered rejects.
    if (!list || list->empty() || !(*list)[0].is_string()) return {};
    return (*list)[0].get<std::string>();
}

// "eu_ES" gives "eu"; a name without "_" comes back whole, so "C" gives "C", because find returns
// npos and substr then takes everything.
std::string languageOf(const std::string& localeName) { return localeName.substr(0, localeName.find('_')); }

// Looked up from any thread, as the services below the screens do.
struct Misses {
    std::mutex mutex;
    std::set<std::string> keys;
};

Misses& recordedMisses() {
    // Never destroyed: other threads may still use it while the process exits.
    static Misses& misses = *new Misses;
    return misses;
}

void recordMiss(const std::string& key) {
    auto& misses = recordedMisses();
    std::lock_guard lock(misses.mutex);
    misses.keys.insert(key);
}

void forgetMisses() {
    auto& misses = recordedMisses();
    std::lock_guard lock(misses.mutex);
    misses.keys.clear();
}

// The system ships Qt's own translations for some languages only (none for Basque, whose texts of Qt's
// widgets are in the application's table).
std::vector<std::unique_ptr<QTranslator>> qtTablesOf(const std::string& languageCode) {
    std::vector<std::unique_ptr<QTranslator>> tables;
    for (const char* module : {"qtbase", "qtwebengine"}) {
        auto table = std::make_unique<QTranslator>();
        // For "eu" this tries "qtbase_eu" and "qtwebengine_eu" in the system's translations
        // folder; a table that fails to load is dropped.
        if (table->load(QString::fromLatin1(module) + QString::fromStdString("_" + languageCode),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            tables.push_back(std::move(table));
        }
    }
    return tables;
}

}  // namespace

std::string TranslationTables::languageInEffect() {
    return languageInEffect(preferredLanguage(), QLocale::system().name().toStdString());
}

std::string TranslationTables::languageInEffect(const std::string& preferred, const std::string& desktopLocale) {
    if (offered(preferred)) return preferred;
    // For example, preferred "fr" with desktop "eu_ES" gives "eu", and preferred "fr" with desktop
    // "C" gives "es".
    if (const auto desktop = languageOf(desktopLocale); offered(desktop)) return desktop;
    return "es";
}

std::unique_ptr<QTranslator>& TranslationTables::translator() {
    static std::unique_ptr<QTranslator> installed;
    return installed;
}

std::vector<std::unique_ptr<QTranslator>>& TranslationTables::qtTranslators() {
    static std::vector<std::unique_ptr<QTranslator>> installed;
    return installed;
}

void TranslationTables::install(const std::string& languageCode) {
    auto& current = translator();
    auto& qtTables = qtTranslators();
    // The earlier tables come out first, so after a second install only one language's tables
    // answer.
    if (current) QCoreApplication::removeTranslator(current.get());
    for (const auto& table : qtTables) QCoreApplication::removeTranslator(table.get());
    qtTables = qtTablesOf(languageCode);
    for (const auto& table : qtTables) QCoreApplication::installTranslator(table.get());
    // Installed last, so asked first: its entries for Qt's own texts come before Qt's.
    current = std::make_unique<QTranslator>();
    // If the resource fails to load, current holds an empty translator that is never installed, so
    // every key comes back as itself and counts as a miss.
    if (current->load(QString::fromStdString(":/i18n/vantreo_" + languageCode + ".qm"))) {
        QCoreApplication::installTranslator(current.get());
    }
    // Cleared so that misses() reports only keys missing from the newly installed table.
    forgetMisses();
    setLocalizedLookup(translate);
}

std::string TranslationTables::translate(const std::string& key) {
    const auto& table = translator();
    // Before any install there is no table, so the text is empty and the key counts as a miss.
    const QString text = table ? table->translate(context, key.c_str()) : QString();
    if (!text.isEmpty()) return text.toStdString();
    recordMiss(key);
    return key;
}

std::set<std::string> TranslationTables::misses() {
    auto& misses = recordedMisses();
    std::lock_guard lock(misses.mutex);
    // Returns a copy taken under the lock, so the caller can go through it while other threads
    // record misses.
    return misses.keys;
}
