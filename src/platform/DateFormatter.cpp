#include "platform/DateFormatter.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "platform/ForkSafeSection.h"

namespace {

// The POSIX locale name that governs dates: the first set and non-empty of LC_ALL, LC_TIME, LANG.
std::string posixTimeLocale() {
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "C";
}

// "es_ES.UTF-8@euro" -> "es_ES", "sr_RS.UTF-8@latin" -> "sr_Latn_RS"; "C", "POSIX" and anything ICU cannot
// place -> en_US.
icu::Locale icuLocaleFromPosix(const std::string& posix) {
    const auto at = posix.find('@');
    const std::string modifier = at == std::string::npos ? std::string() : posix.substr(at + 1);
    std::string name = posix.substr(0, posix.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return icu::Locale("en_US");
    const char* script = modifier == "latin" ? "Latn" : modifier == "cyrillic" ? "Cyrl" : modifier == "devanagari" ? "Deva" : nullptr;
    if (script != nullptr) {
        const auto underscore = name.find('_');
        name = underscore == std::string::npos ? name + "_" + script
                                               : name.substr(0, underscore) + "_" + script + name.substr(underscore);
    }
    icu::Locale locale(name.c_str());
    if (locale.isBogus() || locale.getLanguage()[0] == '\0') return icu::Locale("en_US");
    return locale;
}

std::unique_ptr<icu::DateFormat> createMedium(const icu::Locale& locale) {
    return std::unique_ptr<icu::DateFormat>(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium, locale));
}

// Whether ICU had data of the wanted language: for a locale it does not know, ICU falls back to its own
// default locale (fixed from the environment at its first use in the process), not to English.
bool servesLanguage(const icu::DateFormat& formatter, const icu::Locale& wanted) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale valid = formatter.getLocale(ULOC_VALID_LOCALE, status);
    return U_SUCCESS(status) && std::strcmp(valid.getLanguage(), wanted.getLanguage()) == 0;
}

// The wanted locale, else the same without its script, else en_US.
std::unique_ptr<icu::DateFormat> mediumFormatter(const icu::Locale& wanted) {
    if (auto formatter = createMedium(wanted); formatter && servesLanguage(*formatter, wanted)) return formatter;
    if (wanted.getScript()[0] != '\0') {
        const icu::Locale withoutScript(wanted.getLanguage(), wanted.getCountry(), wanted.getVariant());
        if (auto formatter = createMedium(withoutScript); formatter && servesLanguage(*formatter, withoutScript))
            return formatter;
    }
    return createMedium(icu::Locale("en_US"));
}

std::chrono::sys_seconds wholeSeconds(std::chrono::system_clock::time_point moment) {
    return std::chrono::floor<std::chrono::seconds>(moment);
}

// The variables that decide the text: the locale's and the time zone's.
std::string environmentKey() {
    const char* zone = std::getenv("TZ");
    return posixTimeLocale() + '\n' + (zone != nullptr ? zone : "");
}

// Building a formatter costs far more than formatting, and every log line asks for one: each thread keeps
// the last one it built, and builds anew only when the locale or TZ variables change. The medium style shows
// whole seconds, so the text of a moment serves the rest of its second too: log lines come in bursts, and
// most of them then need no formatting at all. Building, formatting and dropping a formatter all reach ICU's
// shared caches and locks, so each is done in a fork-safe section; a forked child keeps the forking thread's
// formatter, and any other thread of the child builds its own as a new thread does.
struct CachedFormatter {
    std::string key;
    std::unique_ptr<icu::DateFormat> formatter;
    std::optional<std::chrono::sys_seconds> second;
    std::string text;

    CachedFormatter() = default;
    CachedFormatter(const CachedFormatter&) = delete;
    CachedFormatter& operator=(const CachedFormatter&) = delete;
    ~CachedFormatter() {
        ForkSafeSection section;
        formatter.reset();
    }
};

void rebuild(CachedFormatter& cache) {
    ForkSafeSection section;
    cache.formatter = mediumFormatter(icuLocaleFromPosix(posixTimeLocale()));
    // ICU keeps the default zone from its first use; the host's zone (TZ, else /etc/localtime) is asked now.
    // The detection fills a buffer of ICU's own without a lock ("caller must handle threading issues"): the
    // section serialises it too.
    if (cache.formatter) cache.formatter->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
}

CachedFormatter& formatterFor(const std::string& key) {
    thread_local CachedFormatter cache;
    if (cache.formatter && cache.key == key) return cache;
    rebuild(cache);
    cache.key = key;
    cache.second.reset();
    return cache;
}

std::string formatted(icu::DateFormat* formatter, std::chrono::system_clock::time_point moment) {
    if (formatter == nullptr) return iso8601UtcString(moment);
    const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(moment).time_since_epoch().count();
    icu::UnicodeString text;
    {
        ForkSafeSection section;
        formatter->format(static_cast<UDate>(milliseconds), text);
    }
    std::string result;
    text.toUTF8String(result);
    return result;
}

}  // namespace

std::string localizedMediumDateTime(std::chrono::system_clock::time_point moment) {
    CachedFormatter& cache = formatterFor(environmentKey());
    const std::chrono::sys_seconds second = wholeSeconds(moment);
    if (cache.second != second) {
        cache.text = formatted(cache.formatter.get(), moment);
        cache.second = second;
    }
    return cache.text;
}

std::string iso8601UtcString(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = static_cast<std::time_t>(wholeSeconds(moment).time_since_epoch().count());
    const std::optional<std::tm> parts = utcCalendarFields(seconds);
    if (!parts) return {};
    char buffer[64];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &*parts);
    return std::string(buffer, length);
}

std::optional<std::tm> utcCalendarFields(std::time_t seconds) {
    std::tm parts{};
    ForkSafeSection section;
    if (gmtime_r(&seconds, &parts) == nullptr) return std::nullopt;
    return parts;
}

std::optional<std::tm> localCalendarFields(std::time_t seconds) {
    std::tm parts{};
    ForkSafeSection section;
    if (localtime_r(&seconds, &parts) == nullptr) return std::nullopt;
    return parts;
}
