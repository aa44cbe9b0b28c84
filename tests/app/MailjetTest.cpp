// The problem report as it travels: the send service's answer records, the system information, and the
// request that MailjetHelper posts to a fake mail service on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DecodingError.h"
#include "MailjetHelper.h"
#include "MailjetResponse.h"
#include "OwnProcess.h"
#include "ReportTestEnvironment.h"
#include "SystemInfo.h"
#include "core/AppLogger.h"
#include "identity/IdentityStoreFixture.h"
#include "identity/UserCertsManager.h"
#include "platform/Base64.h"
#include "platform/Bundle.h"
#include "platform/FileLock.h"
#include "platform/ManualRunLoop.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Vantreo::DecodingError;
using Vantreo::MailjetHelper;
using Vantreo::MailjetResponse;
using Vantreo::SystemInfo;

// Upper bound on every wait for the fake service or for the background send, so a stuck send makes
// the test fail instead of hanging the run.
constexpr auto hangGuard = 30s;

// ---- Answer records ------------------------------------------------------------------------------------------

Json recipient(std::int64_t id = 1152921504606846976) {
    // One recipient record with the four fields the decoder reads; callers pass other ids,
    // including negative ones, to check that the number comes back exactly as sent.
    return {{"email", "soporte@kalvor.test"},
            {"messageUUID", "6f1c2d3e-0000-4000-8000-000000000001"},
            {"messageID", id},
            {"messageHref", "https://api.mailjet.test/v3/REST/message/1"}};
}

// A message record with status, customID, a one-recipient "to" list and empty "cc" and "bcc"
// arrays; the decode cases edit copies of it one field at a time.
Json message() {
    return {{"status", "success"}, {"customID", "informe-1"}, {"to", {recipient()}}, {"cc", Json::array()}, {"bcc", Json::array()}};
}

// Takes the record by value and returns the edited copy, so the shared answer stays whole for the
// other cases; assigning through the pointer also adds a key that is absent, as in the "/extra"
// case.
Json with(Json json, const Json::json_pointer& at, Json value) {
    json[at] = std::move(value);
    return json;
}

// Removes the pointer's last token from its parent; each use here names a key of an object, which
// is what erasing by key needs.
Json without(Json json, const Json::json_pointer& at) {
    json[at.parent_pointer()].erase(at.back());
    return json;
}

// A case either decodes or names the error kind and the dotted coding path where decoding stopped,
// for example "messages[0].to[0].messageID"; an empty path means the root itself failed, as in
// "not an object".
struct DecodeCase {
    std::string name;
    Json json;
    std::optional<DecodingError::Kind> failure;  // absent: decodes
    std::string failurePath;
};

// The cases draw the lines between the error kinds: a missing or null customID still decodes, but
// a null status is a type mismatch; a messageID must be a whole number that fits in a signed
// 64-bit integer, so INT64_MAX and -7 pass while UINT64_MAX and 1.5 are dataCorrupted; the string
// "12" is a typeMismatch rather than a number.
TEST(MailjetResponse, DecodesTheRecordsOrFailsAsAWhole) {
    const Json answer = {{"messages", {message()}}};
    const std::vector<DecodeCase> cases = {
        {"full answer", answer, std::nullopt, ""},
        {"no messages", {{"messages", Json::array()}}, std::nullopt, ""},
        {"unknown keys ignored", with(answer, "/extra"_json_pointer, "x"), std::nullopt, ""},
        {"customID missing", without(answer, "/messages/0/customID"_json_pointer), std::nullopt, ""},
        {"customID null", with(answer, "/messages/0/customID"_json_pointer, nullptr), std::nullopt, ""},
        {"largest messageID", with(answer, "/messages/0/to/0/messageID"_json_pointer, INT64_MAX), std::nullopt, ""},
        {"negative messageID", with(answer, "/messages/0/to/0/messageID"_json_pointer, -7), std::nullopt, ""},
        {"messages missing", Json::object(), DecodingError::Kind::keyNotFound, "messages"},
        {"cc missing", without(answer, "/messages/0/cc"_json_pointer), DecodingError::Kind::keyNotFound, "messages[0].cc"},
        {"status null", with(answer, "/messages/0/status"_json_pointer, nullptr), DecodingError::Kind::typeMismatch,
         "messages[0].status"},
        {"customID a number", with(answer, "/messages/0/customID"_json_pointer, 5), DecodingError::Kind::typeMismatch,
         "messages[0].customID"},
        {"messageID a string", with(answer, "/messages/0/to/0/messageID"_json_pointer, "12"),
         DecodingError::Kind::typeMismatch, "messages[0].to[0].messageID"},
        {"messageID past 64 bits", with(answer, "/messages/0/to/0/messageID"_json_pointer, UINT64_MAX),
         DecodingError::Kind::dataCorrupted, "messages[0].to[0].messageID"},
        {"messageID with a fraction", with(answer, "/messages/0/to/0/messageID"_json_pointer, 1.5),
         DecodingError::Kind::dataCorrupted, "messages[0].to[0].messageID"},
        {"to not an array", with(answer, "/messages/0/to"_json_pointer, recipient()), DecodingError::Kind::typeMismatch,
         "messages[0].to"},
        {"recipient not an object", with(answer, "/messages/0/bcc"_json_pointer, Json::array({"x"})), DecodingError::Kind::typeMismatch,
         "messages[0].bcc[0]"},
        {"not an object", Json::array(), DecodingError::Kind::typeMismatch, ""},
        // The service's own answer names its keys with a capital letter: they do not match.
        {"capitalised keys", {{"Messages", {message()}}}, DecodingError::Kind::keyNotFound, "messages"},
    };
    for (const auto& test : cases) {
        // Labels each failure with the case name, because every case runs inside this one test.
        SCOPED_TRACE(test.name);
        if (!test.failure) {
            // The cast discards the temporary: only whether the constructor throws matters here.
            EXPECT_NO_THROW(static_cast<void>(MailjetResponse(test.json)));
            continue;
        }
        // Only DecodingError is caught, so any other exception escapes the loop and fails the
        // test; a decode that succeeds is reported through ADD_FAILURE.
        try {
            static_cast<void>(MailjetResponse(test.json));
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), *test.failure) << error.what();
            EXPECT_EQ(error.codingPath(), test.failurePath);
        }
    }
}

TEST(MailjetResponse, KeepsEveryFieldOfTheAnswer) {
    // The second message drops customID, empties "to" and fills "cc" and "bcc", so every list
    // shape and the missing optional field appear in a single answer.
    Json second = message();
    second.erase("customID");
    second["to"] = Json::array();
    second["cc"] = {recipient(2)};
    second["bcc"] = {recipient(3), recipient(-4)};
    const MailjetResponse response(Json{{"messages", {message(), second}}});

    // ASSERT stops the test before the indexing below when the count is wrong.
    ASSERT_EQ(response.messages.size(), 2u);
    const auto& first = response.messages[0];
    EXPECT_EQ(first.status, "success");
    EXPECT_EQ(first.customID, "informe-1");
    ASSERT_EQ(first.to.size(), 1u);
    EXPECT_EQ(first.to[0].email, "soporte@kalvor.test");
    EXPECT_EQ(first.to[0].messageUUID, "6f1c2d3e-0000-4000-8000-000000000001");
    EXPECT_EQ(first.to[0].messageID, 1152921504606846976);
    EXPECT_EQ(first.to[0].messageHref, "https://api.mailjet.test/v3/REST/message/1");
    // A missing customID decodes as nullopt, not as an empty string.
    EXPECT_EQ(response.messages[1].customID, std::nullopt);
    EXPECT_TRUE(response.messages[1].to.empty());
    ASSERT_EQ(response.messages[1].cc.size(), 1u);
    EXPECT_EQ(response.messages[1].cc[0].messageID, 2);
    ASSERT_EQ(response.messages[1].bcc.size(), 2u);
    // The negative id -4 comes back unchanged in the second bcc position, which also shows that
    // the order of the list is kept.
    EXPECT_EQ(response.messages[1].bcc[1].messageID, -4);
}

// ---- System information ----------------------------------------------------------------------------------------

// A main run loop whose clock stands at a chosen moment, for the length of one test.
class FixedClock {
public:
    // previous_ is declared first, so it captures the current main loop before setMain installs
    // the manual loop that starts at the chosen moment.
    explicit FixedClock(RunLoop::Clock::time_point moment) : previous_(&RunLoop::main()), runLoop_(moment) {
        RunLoop::setMain(&runLoop_);
    }
    // The destructor body runs before runLoop_ is destroyed, so the main pointer is restored
    // before the manual loop it pointed at goes away.
    ~FixedClock() { RunLoop::setMain(previous_); }

private:
    RunLoop* previous_;
    ManualRunLoop runLoop_;
};

// The user's time zone for the length of one test.
class TimeZone {
public:
    explicit TimeZone(const std::string& zone) : environment_("TZ", zone) {}

private:
    // Destroyed last, once TZ is back: the C library reads the zone again.
    struct ReadAgain {
        ~ReadAgain() { tzset(); }
    } readAgain_;
    ScopedEnvironment environment_;
};

// The day and the time are taken as UTC; the zone under test changes only how the moment is
// expected to be shown.
RunLoop::Clock::time_point moment(std::chrono::sys_days day, std::chrono::seconds time) { return day + time; }

using SystemInfoTest = IdentityStoreFixture;

// POSIX zone strings count the offset west of UTC, so "<+03>-3" is three hours ahead of UTC:
// 21:07:30 UTC becomes "06/03/2026 00:07", and "<-05>5" turns 03:59:59 on 1 January into 22:59 on
// 31 December of the year before. The format is day/month/year hours:minutes, with the seconds
// dropped.
TEST_F(SystemInfoTest, DateIsTheMainClocksMomentInTheUsersTimeZone) {
    using namespace std::chrono;
    struct Case {
        std::string zone;
        RunLoop::Clock::time_point at;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"UTC0", moment(2026y / March / 5, 21h + 7min + 30s), "05/03/2026 21:07"},
        {"<+03>-3", moment(2026y / March / 5, 21h + 7min + 30s), "06/03/2026 00:07"},
        {"<-05>5", moment(2026y / January / 1, 3h + 59min + 59s), "31/12/2025 22:59"},
        {"<+01>-1", moment(2026y / October / 9, 8h + 5min), "09/10/2026 09:05"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.zone);
        // The zone is set before the clock and, being declared first, is destroyed after it at the
        // end of each iteration.
        const TimeZone zone(test.zone);
        const FixedClock clock(test.at);
        EXPECT_EQ(SystemInfo().obtenerFechaFormateada(), test.expected);
    }
}

TEST_F(SystemInfoTest, SystemIsNamedAsTheDiagnosticFileNamesIt) {
    // Writes a line so that the diagnostic file carries the "[Linux:a.b.c]" tag that the expected
    // system text is taken from.
    logMessage("probe", __FILE__, __LINE__, "SystemIsNamedAsTheDiagnosticFileNamesIt");
    std::smatch found;
    // at(0) throws when no line carries "probe", which fails the test.
    const std::string line = diagnosticLinesWith("probe").at(0);
    ASSERT_TRUE(std::regex_search(line, found, std::regex(R"(\[(Linux):(\d+\.\d+\.\d+)\])"))) << line;

    // With a tag such as "[Linux:a.b.c]", the system text must be "Linux a.b.c".
    EXPECT_EQ(SystemInfo().obtenerInformacionDelSistema(), found[1].str() + " " + found[2].str());
}

TEST_F(SystemInfoTest, ApplicationTextNamesVersionIdentifierAndLinkedAccount) {
    // value() throws when the bundle has no version string, which fails the test.
    const std::string version = Bundle::main().string("CFBundleShortVersionString").value();
    const std::string expected = "v:" + version + ", Bundle ID: com.kalvor.vantreo.tests.app, cuenta vinculada: ";

    // With no saved user information, the text ends right after "cuenta vinculada: ".
    EXPECT_EQ(SystemInfo().obtenerInformacionDeLaAplicacion(), expected);

    UserCertsManager::shared().saveUserInfo(UserInfo{"ANA PEREZ GARCIA", "12345678Z"});
    // Only the identifier of the saved user appears in the text, not the name.
    EXPECT_EQ(SystemInfo().obtenerInformacionDeLaAplicacion(), expected + "12345678Z");

    // Stored user information that does not parse as JSON is treated as no linked account.
    defaults().set("USER_INFO_KEY", dataFromString("no JSON"));
    EXPECT_EQ(SystemInfo().obtenerInformacionDeLaAplicacion(), expected);
}

TEST_F(SystemInfoTest, ApplicationTextIsAnErrorWithoutVersionOrIdentifier) {
    // Each bundle lacks either the identifier or a string version; a number as the version counts
    // as missing.
    const std::vector<Json> infos = {
        {{"CFBundleIdentifier", "com.kalvor.vantreo"}},
        {{"CFBundleIdentifier", "com.kalvor.vantreo"}, {"CFBundleShortVersionString", 2}},
        {{"CFBundleShortVersionString", "2.1.0"}},
    };
    for (const auto& info : infos) {
        SCOPED_TRACE(info.dump());
        // A fresh folder for each case, so no case reads another case's file.
        const TemporaryDirectory folder;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before Bundle::fromFile reads it.
        std::ofstream(folder / "Info.json") << info.dump();
        EXPECT_EQ(SystemInfo::informacionDeLaAplicacion(Bundle::fromFile(folder / "Info.json")),
                  "Error al obtener información de la aplicación");
    }
}

TEST_F(SystemInfoTest, CompleteTextIsSystemAndApplicationOnTwoLines) {
    SystemInfo info;
    // The complete text is the system text and the application text joined by a single newline.
    EXPECT_EQ(info.obtenerInformacionCompleta(),
              info.obtenerInformacionDelSistema() + "\n" + info.obtenerInformacionDeLaAplicacion());
}

// ---- The request ----------------------------------------------------------------------------------------------

// Each test sends, so it runs in a process of its own whose deployment names the fake mail service.
class MailjetHelperTest : public IdentityStoreFixture {
protected:
    void SetUp() override {
        // Clears the requests recorded by earlier tests, so onlyRequest sees only the ones sent by
        // this test.
        ReportTestEnvironment::shared().mailService().reset();
        // The logger makes the diagnostic file's folder; in the application it has always logged by now.
        AppLogger::shared();
        IdentityStoreFixture::SetUp();
    }

    // The same fake service instance that SetUp reset and that sendEmail posts to.
    static FakeMailService& service() { return ReportTestEnvironment::shared().mailService(); }

    static void writeDiagnosticFile(const std::string& bytes) {
        // Binary mode with truncation writes the exact bytes that the attachment is expected to
        // carry, with no newline translation.
        std::ofstream(diagnosticFile(), std::ios::binary | std::ios::trunc) << bytes;
    }

    static std::filesystem::path lockFile() {
        // += appends text to the file name without a separator, so the result is the diagnostic
        // file's own name followed by ".lock".
        std::filesystem::path file = diagnosticFile();
        return file += ".lock";
    }

    // The one request the service received, its body read as JSON.
    static std::pair<ReceivedMailRequest, Json> onlyRequest() {
        // Waits up to hangGuard for a request to arrive, then checks that exactly one arrived;
        // when none arrived, the default-constructed pair is returned.
        EXPECT_TRUE(service().waitForRequests(1, hangGuard));
        const auto requests = service().requests();
        EXPECT_EQ(requests.size(), 1u);
        if (requests.empty()) return {};
        // Parsing throws when the body is not JSON, which fails the test.
        return {requests[0], Json::parse(requests[0].body)};
    }

    static std::string attachmentBytes(const Json& body) {
        // at() with a pointer throws when the message has no first attachment.
        const std::string text = body.at("/Messages/0/Attachments/0/Base64Content"_json_pointer).get<std::string>();
        const auto bytes = base64Decode(text);
        EXPECT_TRUE(bytes.has_value()) << "not standard Base64 on one line";
        // A body that does not decode returns an empty string, so the caller's comparison fails as
        // well.
        return bytes ? stringFromData(*bytes) : std::string();
    }
};

std::set<std::string> keysOf(const Json& object) {
    // A set compares the keys regardless of order and catches any extra field sent.
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
}

TEST_F(MailjetHelperTest, PostsOneMessageToBothSupportMailboxesWithTheWholeDiagnosticFile) {
    // Each test's body runs in its own process, as the class comment requires; where
    // ranInOwnProcess() reports true, the body is skipped.
    if (ranInOwnProcess()) return;
    using namespace std::chrono;
    const TimeZone zone("<+02>-2");
    // 23:30:05 UTC on 30 June is 01:30 on 1 July in the +02 zone, and that local date is the one
    // expected in both the subject and the HTML.
    const FixedClock clock(moment(2026y / June / 30, 23h + 30min + 5s));
    std::string log = "[30 jun 2026] => línea con ñ\n";
    // The explicit length is needed because the literal begins with a zero byte, where a
    // construction from the pointer alone would stop.
    log += std::string("\0\xff\xfe\x80 bytes\r\n", 12);
    // Thousands of lines make the attachment large; the byte-for-byte comparison at the end shows
    // that nothing was cut or re-encoded.
    for (int line = 0; line < 5000; ++line) log += "=> ReportVC.swift[" + std::to_string(line) + "] - viewDidLoad(): \n";
    writeDiagnosticFile(log);
    // Brackets, tags, ampersands, quotes and newlines in the user's text; the expected HTML
    // carries them verbatim, without escaping.
    const std::string nombre = "Ana (QA) [equipo]";
    const std::string aplicacion = "Firma <b>web</b> & \"otra\"";
    const std::string descripcion = "No firma\nsegunda línea <script>&amp;";

    // sendEmail returns null when nothing was sent, as the unreadable-file test shows.
    ASSERT_NE(MailjetHelper().sendEmail(nombre, "ana@kalvor.es", aplicacion, descripcion), nullptr);

    const auto [request, body] = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v3.1/send");
    // The credential must appear in exactly one Authorization header, with the Basic scheme.
    EXPECT_EQ(request.headerCount("Authorization"), 1u);
    EXPECT_EQ(request.header("Authorization"), std::string("Basic ") + ReportTestEnvironment::credential);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    ASSERT_EQ(keysOf(body), (std::set<std::string>{"Messages"}));
    ASSERT_EQ(body["Messages"].size(), 1u);
    const Json& sent = body["Messages"][0];
    // Exactly these five keys are sent; no others are allowed.
    EXPECT_EQ(keysOf(sent), (std::set<std::string>{"From", "To", "Subject", "HTMLPart", "Attachments"}));
    EXPECT_EQ(sent["From"], (Json{{"Email", ReportTestEnvironment::senderEmail}, {"Name", "Vantreo"}}));
    EXPECT_EQ(sent["To"], (Json{{{"Email", ReportTestEnvironment::soporteKalvorEmail}, {"Name", "Soporte Kalvor"}},
                                {{"Email", ReportTestEnvironment::soporteCorvaleEmail}, {"Name", "Soporte corvale"}}}));
    // The subject is "Vantreo - REPORTE USUARIO (name) [date]", with the date in the user's time
    // zone.
    EXPECT_EQ(sent["Subject"], "Vantreo - REPORTE USUARIO (Ana (QA) [equipo]) [01/07/2026 01:30]");
    SystemInfo info;
    // The application text follows a space after its "<br/>", the user's fields are joined with
    // "<br>\n", and the description ends with "<br/>".
    EXPECT_EQ(sent["HTMLPart"],
              "<b>01/07/2026 01:30</b><p><b>Información del sistema:</b><br/>" + info.obtenerInformacionDelSistema() +
                  "<br/><br/><b>Información de la aplicación:</b><br/> " + info.obtenerInformacionDeLaAplicacion() +
                  "<br/><br/><b>Información aportada por el usuario:</b><br/>"
                  "Nombre: Ana (QA) [equipo]<br>\nCorreo: ana@kalvor.es<br>\nAplicación: Firma <b>web</b> & \"otra\""
                  "<br><br>\n<b>Descripción del problema:</b><br>No firma\nsegunda línea <script>&amp;<br/>");
    ASSERT_EQ(sent["Attachments"].size(), 1u);
    EXPECT_EQ(keysOf(sent["Attachments"][0]), (std::set<std::string>{"ContentType", "Filename", "Base64Content"}));
    EXPECT_EQ(sent["Attachments"][0]["ContentType"], "text/plain");
    EXPECT_EQ(sent["Attachments"][0]["Filename"], "logs-vantreo.txt");
    // The decoded attachment must equal the file exactly, including the leading zero byte and the
    // CRLF.
    EXPECT_EQ(attachmentBytes(body), log);
}

TEST_F(MailjetHelperTest, EmptyDiagnosticFileIsSentAsAnEmptyAttachment) {
    if (ranInOwnProcess()) return;
    writeDiagnosticFile("");

    ASSERT_NE(MailjetHelper().sendEmail("Ana", "ana@kalvor.es", "Firma", "No firma"), nullptr);

    const auto [request, body] = onlyRequest();
    // An empty file gives an empty Base64 string, not a missing key.
    EXPECT_EQ(body.at("/Messages/0/Attachments/0/Base64Content"_json_pointer), "");
}

// A trim replaces the whole file under the writers' lock; the report waits for it and carries the file after it.
TEST_F(MailjetHelperTest, ReadsTheDiagnosticFileUnderTheWritersLock) {
    if (ranInOwnProcess()) return;
    writeDiagnosticFile("before the trim\n");
    // Kept in an optional so that the lock can be released partway through the test with reset().
    std::optional<FileLock> writer(std::in_place, lockFile());
    // The writers' lock is held before the send starts, so the send has to wait for it.
    ASSERT_TRUE(writer->held());

    // The send runs on another thread because it blocks while the lock is held.
    auto sending = std::async(std::launch::async, [] {
        return MailjetHelper().sendEmail("Ana", "ana@kalvor.es", "Firma", "No firma") != nullptr;
    });
    // Still unfinished after 300 ms means the send is waiting on the lock rather than reading the
    // file.
    EXPECT_EQ(sending.wait_for(300ms), std::future_status::timeout) << "the file was read while a writer held the lock";
    const std::string trimmed = "after the trim\n";
    // Written as the lock's holder writes, without waiting for this process's writer, which needs the lock.
    std::ofstream(diagnosticFile(), std::ios::binary | std::ios::trunc) << trimmed;
    // Releasing the lock lets the send go on; an attachment holding the new text shows that the
    // file was read only after the release.
    writer.reset();

    ASSERT_EQ(sending.wait_for(hangGuard), std::future_status::ready);
    // get() also rethrows anything the send threw on its thread.
    ASSERT_TRUE(sending.get());
    const auto [request, body] = onlyRequest();
    EXPECT_EQ(attachmentBytes(body), trimmed);
}

TEST_F(MailjetHelperTest, UnreadableDiagnosticFileSendsNothing) {
    if (ranInOwnProcess()) return;
    // A folder at the diagnostic file's path makes reading it fail.
    std::filesystem::remove(diagnosticFile());
    std::filesystem::create_directory(diagnosticFile());
    const auto request = MailjetHelper().sendEmail("Ana", "ana@kalvor.es", "Firma", "No firma");
    // The folder is removed before checking, so that the file can be written again below.
    std::filesystem::remove(diagnosticFile());
    EXPECT_EQ(request, nullptr);

    // A later report that can be sent arrives alone: the first one never left.
    writeDiagnosticFile("readable again\n");
    ASSERT_NE(MailjetHelper().sendEmail("Ana", "ana@kalvor.es", "Firma", "No firma"), nullptr);
    // Exactly one request means the failed report posted nothing.
    const auto [second, body] = onlyRequest();
    EXPECT_EQ(attachmentBytes(body), "readable again\n");
}

}  // namespace
