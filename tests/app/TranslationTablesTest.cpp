// The Spanish and Basque tables: which language is in effect, what each table answers, and that every
// text the application and the identity services show has its Basque translation.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include "WelcomeVC.h"
#include "identity/IdentityStoreFixture.h"
#include "identity/Localized.h"
#include "qt/TranslationTables.h"

namespace {

namespace fs = std::filesystem;

// TEST_SOURCE_DIR is defined at build time; two levels up from it, src holds the sources and the
// .ts tables read here.
const fs::path sourceRoot = fs::path(TEST_SOURCE_DIR) / ".." / ".." / "src";

// (context, source text)
using Key = std::pair<std::string, std::string>;

// An entry counts as finished when its translation element has no type attribute; Qt Linguist
// marks unfinished and obsolete entries with one.
struct Entry {
    std::string translation;
    bool finished = false;
};

std::string unescaped(const std::string& literal) {
    std::string text;
    for (std::size_t at = 0; at < literal.size(); ++at) {
        if (literal[at] != '\\' || at + 1 == literal.size()) {
            text += literal[at];
            continue;
        }
        const char next = literal[++at];
        text += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return text;
}

// Reads the whole file; a file that cannot be opened yields an empty string.
std::string fileText(const fs::path& file) {
    std::ifstream stream(file);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// The literal keys of localized("...") calls in the sources under the folder.
std::set<Key> codeKeys(const fs::path& folder) {
    // Only a call whose sole argument is one string literal matches; a variable or a concatenation
    // is not collected. Escaped quotes inside the literal are allowed by the \\. alternative.
    static const QRegularExpression call(R"re(\blocalized\(\s*"((?:[^"\\]|\\.)*)"\s*\))re");
    std::set<Key> keys;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const auto extension = item.path().extension();
        if (extension != ".cpp" && extension != ".h") continue;
        const QString text = QString::fromStdString(fileText(item.path()));
        for (auto match = call.globalMatch(text); match.hasNext();) {
            keys.insert({TranslationTables::context, unescaped(match.next().captured(1).toStdString())});
        }
    }
    return keys;
}

// The translatable strings of the interface files, in the context of their form.
std::set<Key> formKeys(const fs::path& folder) {
    // Only .ui files directly in the folder are read, not those in subfolders.
    std::set<Key> keys;
    for (const auto& item : fs::directory_iterator(folder)) {
        if (item.path().extension() != ".ui") continue;
        QXmlStreamReader xml(QByteArray::fromStdString(fileText(item.path())));
        std::string form;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement()) continue;
            // The first class element names the form, and that name is the context for all of the
            // form's strings; later class elements do not replace it.
            if (xml.name() == u"class" && form.empty()) form = xml.readElementText().toStdString();
            // Strings marked notr="true" are excluded from translation, and empty strings are
            // skipped.
            if (xml.name() == u"string" && xml.attributes().value("notr") != u"true") {
                if (const auto text = xml.readElementText().toStdString(); !text.empty()) keys.insert({form, text});
            }
        }
        // A malformed form fails the test but does not stop the scan of the remaining files.
        EXPECT_FALSE(xml.hasError()) << item.path() << ": " << xml.errorString().toStdString();
    }
    return keys;
}

// For "eu" this reads src/app/translations/vantreo_eu.ts. Each translation is keyed by the most
// recent name and source elements, so it relies on their order in the file; a repeated key keeps
// the later entry.
std::map<Key, Entry> tableEntries(const std::string& code) {
    QXmlStreamReader xml(QByteArray::fromStdString(fileText(sourceRoot / "app" / "translations" / ("vantreo_" + code + ".ts"))));
    std::map<Key, Entry> entries;
    std::string context, source;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == u"name") context = xml.readElementText().toStdString();
        if (xml.name() == u"source") source = xml.readElementText().toStdString();
        if (xml.name() == u"translation") {
            const bool finished = xml.attributes().value("type").isEmpty();
            entries[{context, source}] = {xml.readElementText().toStdString(), finished};
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return entries;
}

// Each test leaves the lookup as the test program found it: every key answering itself.
class TranslationTablesTest : public IdentityStoreFixture {
protected:
    // Spanish is reinstalled and the lookup override cleared, so later tests see the default
    // lookup.
    void TearDown() override {
        TranslationTables::install("es");
        setLocalizedLookup({});
    }
};

// An explicit "es" or "eu" wins. Otherwise the desktop locale decides if it is Basque or Spanish,
// with any encoding suffix ignored, and anything else gives Spanish: "fr" with "eu_ES" gives eu,
// "fr" with "fr_FR" gives es.
TEST(TranslationTablesRule, LanguageInEffect) {
    struct Case {
        const char* preferred;
        const char* desktop;
        const char* expected;
    };
    for (const auto& c : {Case{"eu", "es_ES", "eu"}, Case{"es", "eu_ES", "es"}, Case{"", "eu_ES", "eu"},
                          Case{"fr", "eu_ES", "eu"}, Case{"", "es_ES.UTF-8", "es"}, Case{"fr", "fr_FR", "es"},
                          Case{"", "C", "es"}, Case{"en", "en_US", "es"}}) {
        EXPECT_EQ(TranslationTables::languageInEffect(c.preferred, c.desktop), c.expected)
            << c.preferred << " / " << c.desktop;
    }
}

// The no-argument form reads the first entry of the AppleLanguages array in the fixture's
// defaults.
TEST_F(TranslationTablesTest, PreferredLanguageComesFromTheStandardDefaults) {
    for (const char* code : {"eu", "es"}) {
        defaults().setArray("AppleLanguages", nlohmann::json::array({code}));
        EXPECT_EQ(TranslationTables::languageInEffect(), code);
    }
}

// Keys are either ids such as "restart" or Spanish text, which the Spanish table returns
// unchanged; a key in no table comes back as itself in both languages.
TEST_F(TranslationTablesTest, EachTableAnswersInItsLanguage) {
    struct Case {
        const char* key;
        const char* spanish;
        const char* basque;
    };
    const Case cases[] = {
        {"restart", "Es necesario reiniciar la aplicación para cambiar el idioma",
         "Aplikazioa berrabiarazi behar da hizkuntza aldatzeko"},
        {"Sesión expirada", "Sesión expirada", "Saioa iraungi da"},
        {"Cancelar", "Cancelar", "Utzi"},
        {"Aceptar", "Aceptar", "Ados"},
        {"Quit anyway", "Salir de todos modos", "Irten hala ere"},
        {"¿Desvincular Forlu?", "¿Desvincular Forlu?", "Kendu Forluren lotura?"},
        {"¿Desvincular Profesional en la nube?", "¿Desvincular Profesional en la nube?",
         "Kendu Hodeiko profesionalaren lotura?"},
        {"A key that no table holds", "A key that no table holds", "A key that no table holds"},
    };
    // The member pointer picks which column of each case holds the expected text for the installed
    // language.
    for (const auto& [code, column] : {std::pair{"es", &Case::spanish}, std::pair{"eu", &Case::basque}}) {
        TranslationTables::install(code);
        for (const auto& c : cases) EXPECT_EQ(localized(c.key), c.*column) << code << ": " << c.key;
    }
}

// Only keys with no entry are recorded, so "Cancelar" is not; installing a table clears the
// record.
TEST_F(TranslationTablesTest, KeysWithoutAnEntryAreRecordedUntilTheNextInstall) {
    TranslationTables::install("eu");
    localized("Cancelar");
    localized("A key that no table holds");
    localized("Another key that no table holds");
    EXPECT_EQ(TranslationTables::misses(),
              (std::set<std::string>{"A key that no table holds", "Another key that no table holds"}));
    TranslationTables::install("es");
    EXPECT_TRUE(TranslationTables::misses().empty());
}

// Qt's own widgets speak the language in effect: Qt's tables where the system has them (Spanish), the
// application's own entries where it has none (Basque).
TEST_F(TranslationTablesTest, QtOwnTextsFollowTheLanguage) {
    struct Case {
        const char* code;
        const char* okButton;
        std::vector<std::string> fieldMenu;
    };
    // The menu texts keep their & accelerator markers; section('\t') strips the shortcut that
    // follows a tab.
    const Case cases[] = {
        {"es", "Aceptar", {"&Deshacer", "&Rehacer", "Cor&tar", "&Copiar", "&Pegar", "Borrar", "Seleccionar todo"}},
        {"eu", "Ados", {"&Desegin", "&Berregin", "&Ebaki", "&Kopiatu", "&Itsatsi", "Ezabatu", "Hautatu dena"}},
    };
    for (const auto& c : cases) {
        TranslationTables::install(c.code);
        QMessageBox box;
        EXPECT_EQ(box.addButton(QMessageBox::Ok)->text().toStdString(), c.okButton) << c.code;
        QLineEdit field;
        std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        std::vector<std::string> texts;
        for (const auto* action : menu->actions()) {
            if (!action->isSeparator()) texts.push_back(action->text().section('\t', 0, 0).toStdString());
        }
        EXPECT_EQ(texts, c.fieldMenu) << c.code;
    }
}

// view() loads the screen after the install, so its labels are translated with the Basque table.
TEST_F(TranslationTablesTest, ScreensLoadedInBasqueShowBasqueTexts) {
    TranslationTables::install("eu");
    Vantreo::WelcomeVC screen;
    screen.view();
    EXPECT_EQ(screen.continuarButton->text().toStdString(), "Jarraitu");
    EXPECT_EQ(screen.personalLabel->text().toStdString(), "Kontu pertsonala");
    EXPECT_EQ(screen.profesionalLabel->text().toStdString(), "Kontu profesionala");
}

// Keys come from localized calls in both source trees and from the forms. The check for a known
// key stops an empty scan from passing.
TEST(TranslationTablesCoverage, EveryShownTextHasAFinishedBasqueTranslation) {
    auto keys = codeKeys(sourceRoot / "app");
    keys.merge(codeKeys(sourceRoot / "identity"));
    keys.merge(formKeys(sourceRoot / "app" / "ui"));
    ASSERT_TRUE(keys.count({TranslationTables::context, "Sesión expirada"})) << "the sources were read";

    const auto basque = tableEntries("eu");
    QTranslator compiled;
    // The compiled table must give the same text as the .ts entry, which catches a compiled table
    // that no longer matches its source.
    ASSERT_TRUE(compiled.load(":/i18n/vantreo_eu.qm"));
    for (const auto& key : keys) {
        const auto entry = basque.find(key);
        ASSERT_NE(entry, basque.end()) << key.first << ": " << key.second;
        EXPECT_TRUE(entry->second.finished && !entry->second.translation.empty()) << key.first << ": " << key.second;
        EXPECT_EQ(compiled.translate(key.first.c_str(), key.second.c_str()).toStdString(), entry->second.translation)
            << key.first << ": " << key.second;
    }
}

}  // namespace
