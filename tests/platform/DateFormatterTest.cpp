/*
 * Checks the localized medium date-time string and the ISO 8601 UTC string for one fixed instant.
 * Between calls, the fixture rewrites the locale and time-zone variables. use() clears LC_ALL and
 * LC_TIME and sets LANG and TZ, all through one ScopedEnvironment member. Each call must therefore
 * follow the environment as it stands at that moment. Later tests call the formatter from eight
 * threads at once, and from children forked while other threads are building their formatters.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/DateFormatter.h"
#include "support/ForkWhileBusy.h"
#include "support/ScopedEnvironment.h"

namespace {

// 2026-12-14T05:42:05Z
const std::chrono::system_clock::time_point kInstant{std::chrono::seconds(1797226925)};

class DateFormatterTest : public ::testing::Test {
protected:
    // Clearing the two variables that outrank LANG leaves LANG alone in charge; a null lang or tz
    // gives nullopt, which the POSIX test uses for an unset LANG.
    void use(const char* lang, const char* tz) {
        environment_.set("LC_ALL", std::nullopt);
        environment_.set("LC_TIME", std::nullopt);
        environment_.set("LANG", lang ? std::optional<std::string>(lang) : std::nullopt);
        environment_.set("TZ", tz ? std::optional<std::string>(tz) : std::nullopt);
    }
    // One object for the whole test, so sets made by use() and those made directly in a test go
    // through the same place.
    ScopedEnvironment environment_;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(DateFormatterTest, EnglishMediumInUtc) {
    use("en_US.UTF-8", "UTC");
    const std::string text = localizedMediumDateTime(kInstant);
    // ICU 72 writes "Dec 14, 2026, 5:42:05\u202fAM" (a narrow no-break space before AM).
    EXPECT_EQ(text, "Dec 14, 2026, 5:42:05\u202fAM");
    // The part checks repeat the exact match piece by piece, so a failure shows whether the date,
    // the time or the marker moved.
    EXPECT_TRUE(contains(text, "Dec 14, 2026")) << text;
    EXPECT_TRUE(contains(text, "5:42:05")) << text;
    EXPECT_TRUE(contains(text, "AM")) << text;
}

TEST_F(DateFormatterTest, SpanishDiffers) {
    use("en_US.UTF-8", "UTC");
    const std::string english = localizedMediumDateTime(kInstant);
    use("es_ES.UTF-8", "UTC");
    const std::string spanish = localizedMediumDateTime(kInstant);
    EXPECT_NE(spanish, english);
    // The Spanish medium form has no AM or PM marker, only the 24-hour time.
    EXPECT_EQ(spanish, "14 dic 2026, 5:42:05");
    EXPECT_TRUE(contains(spanish, "dic")) << spanish;
    EXPECT_TRUE(contains(spanish, "2026")) << spanish;
}

TEST_F(DateFormatterTest, LocaleVariablesInPosixOrder) {
    use("es_ES.UTF-8", "UTC");
    environment_.set("LC_TIME", "en_US.UTF-8");
    // LC_TIME, set after use(), outranks LANG=es_ES; next LC_ALL outranks LC_TIME; last, an empty
    // LC_ALL is passed over, so LC_TIME's English wins again.
    EXPECT_TRUE(contains(localizedMediumDateTime(kInstant), "Dec")) << "LC_TIME before LANG";
    environment_.set("LC_ALL", "es_ES.UTF-8");
    EXPECT_TRUE(contains(localizedMediumDateTime(kInstant), "dic")) << "LC_ALL before LC_TIME";
    environment_.set("LC_ALL", "");
    EXPECT_TRUE(contains(localizedMediumDateTime(kInstant), "Dec")) << "an empty LC_ALL is skipped";
}

TEST_F(DateFormatterTest, CodesetAndModifierAreDropped) {
    use("es_ES.ISO-8859-15@euro", "UTC");
    EXPECT_EQ(localizedMediumDateTime(kInstant), "14 dic 2026, 5:42:05");
    use("de_DE.UTF-8", "UTC");
    EXPECT_TRUE(contains(localizedMediumDateTime(kInstant), "14.12.2026")) << localizedMediumDateTime(kInstant);
    // Plain uz_UZ must give Latin month names; the same locale with @cyrillic must give Cyrillic
    // ones, so this modifier changes the result.
    use("uz_UZ.UTF-8", "UTC");  // Latin script by default
    EXPECT_TRUE(contains(localizedMediumDateTime(kInstant), "dek")) << localizedMediumDateTime(kInstant);
    use("uz_UZ.UTF-8@cyrillic", "UTC");
    EXPECT_TRUE(contains(localizedMediumDateTime(kInstant), "дек")) << localizedMediumDateTime(kInstant);
}

// ICU falls back to its own default locale (taken from the environment once) for a locale it has no data
// for; the formatter falls back to English instead, whatever locale the process started with.
TEST_F(DateFormatterTest, UnknownLocaleIsEnglishNotTheFirstLocaleSeen) {
    // Uzbek is formatted first, so a fallback taken from the first locale seen would give "dek"
    // for the unknown names below instead of English.
    use("uz_UZ.UTF-8", "UTC");
    EXPECT_TRUE(contains(localizedMediumDateTime(kInstant), "dek"));
    for (const char* lang : {"xx_YY.UTF-8", "garbage!!", "qq"}) {
        use(lang, "UTC");
        EXPECT_TRUE(contains(localizedMediumDateTime(kInstant), "Dec 14, 2026")) << lang << ": " << localizedMediumDateTime(kInstant);
    }
}

TEST_F(DateFormatterTest, PosixAndUnsetLocaleAreEnglish) {
    // A nullptr goes through use() as nullopt, so LANG is left unset along with LC_ALL and
    // LC_TIME.
    for (const char* lang : {"C", "POSIX", "C.UTF-8", static_cast<const char*>(nullptr)}) {
        use(lang, "UTC");
        EXPECT_TRUE(contains(localizedMediumDateTime(kInstant), "Dec 14, 2026")) << (lang ? lang : "unset");
    }
}

TEST_F(DateFormatterTest, TimeZoneChangesArePickedUp) {
    use("en_US.UTF-8", "UTC");
    EXPECT_TRUE(contains(localizedMediumDateTime(kInstant), "5:42:05")) << localizedMediumDateTime(kInstant);
    // Worked offsets: 05:42:05 UTC is 6:42:05 in Madrid (+1), 00:42:05 in New York (-5), shown as
    // 12:42:05 on the same day, and 14:42:05 in Tokyo (+9), shown as 2:42:05 PM.
    use("en_US.UTF-8", "Europe/Madrid");  // UTC+1 in December
    EXPECT_TRUE(contains(localizedMediumDateTime(kInstant), "6:42:05")) << localizedMediumDateTime(kInstant);
    use("en_US.UTF-8", "America/New_York");  // UTC-5 in December: 00:42 the same day
    const std::string newYork = localizedMediumDateTime(kInstant);
    EXPECT_TRUE(contains(newYork, "Dec 14, 2026")) << newYork;
    EXPECT_TRUE(contains(newYork, "12:42:05")) << newYork;
    use("en_US.UTF-8", "Asia/Tokyo");  // UTC+9
    const std::string tokyo = localizedMediumDateTime(kInstant);
    EXPECT_TRUE(contains(tokyo, "2:42:05")) << tokyo;
    EXPECT_TRUE(contains(tokyo, "PM")) << tokyo;
    // Switching back to UTC must give 5:42:05 again, so a zone read once and kept would fail here.
    use("en_US.UTF-8", "UTC");
    EXPECT_TRUE(contains(localizedMediumDateTime(kInstant), "5:42:05")) << localizedMediumDateTime(kInstant);
}

TEST_F(DateFormatterTest, ThreadsFormatTogether) {
    use("en_US.UTF-8", "UTC");
    // The expected text is made on the main thread before any worker starts; each thread counts
    // only into its own slot, so no two threads write the same int.
    const std::string expected = localizedMediumDateTime(kInstant);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                if (localizedMediumDateTime(kInstant) != expected) ++mismatches[t];
                if (iso8601UtcString(kInstant) != "2026-12-14T05:42:05Z") ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << t;
}

// A host forks from any thread while its other threads write their first lines (each builds its formatter
// then): the child's own first line must not wait for what a thread that the child does not have left half
// done.
TEST_F(DateFormatterTest, AChildForkedWhileOtherThreadsBuildTheirFormattersFormatsAtOnce) {
    // The parent formats once before forking, under the same locale and zone, so each child's
    // output is compared with the parent's.
    use("es_ES.UTF-8", "Europe/Madrid");
    const std::string expected = localizedMediumDateTime(kInstant);
    constexpr int kChildren = 240;
    // The first lambda is the busy work, formatting the current time; the second runs in each
    // child and returns 2 on a different string; out of 240 children, none may hang and none may
    // fail.
    const ForkedChildren children = forkWhileBusy(
        [] { localizedMediumDateTime(std::chrono::system_clock::now()); },
        [&] { return localizedMediumDateTime(kInstant) == expected ? 0 : 2; }, 4, 4, kChildren);
    EXPECT_EQ(children.hung, 0) << "children that never ended, of " << kChildren;
    EXPECT_EQ(children.failed, 0) << "children that wrote another date, of " << kChildren;
}

TEST_F(DateFormatterTest, Iso8601UtcIsExactWhateverTheZoneAndLocale) {
    use("es_ES.UTF-8", "Asia/Tokyo");
    EXPECT_EQ(iso8601UtcString(kInstant), "2026-12-14T05:42:05Z");
    // The fraction of a second is dropped: 999 ms past :05 still prints :05.
    EXPECT_EQ(iso8601UtcString(kInstant + std::chrono::milliseconds(999)), "2026-12-14T05:42:05Z");
    EXPECT_EQ(iso8601UtcString(std::chrono::system_clock::time_point{}), "1970-01-01T00:00:00Z");
    // One millisecond before the epoch must go down to the previous second, not toward zero.
    EXPECT_EQ(iso8601UtcString(std::chrono::system_clock::time_point{} - std::chrono::milliseconds(1)),
              "1969-12-31T23:59:59Z");
    // A leap day in a year divisible by 400 must come out as the 29th.
    EXPECT_EQ(iso8601UtcString(std::chrono::system_clock::time_point{std::chrono::seconds(951782400)}),
              "2000-02-29T00:00:00Z");
}

}  // namespace
