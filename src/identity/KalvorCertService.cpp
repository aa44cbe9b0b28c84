/*
 * Downloads the logged-in user's account and signing identities from the server matching the
 * account kind, then turns them into local state. saveCerts asks the user endpoint;
 * handleUserAnswer fills a UserAnswer with the number, the organisation and the enabled, labelled
 * identities. Each identity then goes through saveSignIdentityCert: fetchIdentity reads its
 * certificate, isDifferentLinkedUser can stop it, registerCertificate hands it to the token
 * plug-in and recordCertificate stores the list entry. Each request blocks on sendAndWait, so
 * these steps run strictly one after another on the caller's thread.
 */
#include "identity/KalvorCertService.h"

#include <iostream>
#include <memory>
#include <semaphore>
#include <source_location>

#include "core/ApiRoutes.h"
#include "core/AppConstants.h"
#include "core/AppLogger.h"
#include "identity/CertificateUtils.h"
#include "identity/Certificado.h"
#include "identity/KalvorCryptoTokenKitService.h"
#include "identity/Localized.h"
#include "identity/UserCertsManager.h"
#include "identity/UserInfo.h"
#include "platform/Alert.h"
#include "platform/Deployment.h"
#include "platform/HttpSession.h"
#include "platform/JsonParsing.h"
#include "platform/SystemLog.h"
#include "platform/TokenRegistry.h"
#include "platform/URL.h"
#include "platform/UserDefaults.h"

namespace {

// Function names passed to the log, so each line names the step that wrote it.
constexpr const char* kSaveCerts = "saveCerts(user:)";
constexpr const char* kGetSignEntities = "getSignEntities(signIdentities:)";
constexpr const char* kSaveSignIdentityCert = "saveSignIdentityCert(user:signIdentity:)";
// Substrings looked for in identity labels: the first marks a professional identity and the second
// a personal one. The professional label also carries the CIF after its colon.
constexpr const char* kProfesionalLabel = "CIF:";
constexpr const char* kPersonalLabel = "forlu";
// The organisation stored for citizen answers and for every personal record.
constexpr const char* kCitizenOrganization = "Forlu";

// The default argument is evaluated at each call, so the logged file and line are those of the
// caller, not of this helper.
void log(const std::string& message, const char* function,
         std::source_location where = std::source_location::current()) {
    logMessage(message, where.file_name(), static_cast<int>(where.line()), function);
}

const SystemLog& systemLog() {
    // Built on first use; the initialisation of a function-local static is thread-safe.
    static const SystemLog instance("com.kalvor.vantreo", "default");
    return instance;
}

// A request of this service: a GET that carries the access token as its one header.
HttpRequest bearerRequest(const std::string& url, const std::string& accessToken) {
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    // Assigning the whole list leaves the access token as the only header.
    request.headers = {{"Authorization", "Bearer " + accessToken}};
    request.timeout = std::chrono::seconds(60);
    return request;
}

// Lets the waiting download go on when the completion ends, on every path out of it.
struct ReleaseOnExit {
    std::binary_semaphore& done;
    ~ReleaseOnExit() { done.release(); }
};

// Runs one request and blocks until its completion, which runs on the session's thread, has been handled.
// The wait has no time-out of its own: the request's 60 s bound it.
void sendAndWait(HttpRequest request, HttpSession::Completion completion) {
    // The completion holds its own reference, so the semaphore still exists while release() runs,
    // even when the waiter has already woken and dropped its reference.
    auto done = std::make_shared<std::binary_semaphore>(0);
    HttpSession::shared().dataTask(std::move(request),
                                   [done, completion = std::move(completion)](auto response, auto error) {
                                       const ReleaseOnExit release{*done};
                                       completion(std::move(response), std::move(error));
                                   });
    // The caller stays here until the completion has returned, which is what lets completions
    // write to the caller's locals by reference.
    done->acquire();
}

// The response as a log line shows it: where it came from and its status, never a header or the body.
std::string describe(const std::optional<HttpResponse>& response) {
    if (!response) return "nil";
    return "<HTTPURLResponse> { URL: " + response->url + " } { Status Code: " +
           std::to_string(response->statusCode) + " }";
}

std::string describe(const std::optional<std::string>& text) {
    // dump() quotes and escapes the text: a"b is logged as Optional("a\"b").
    return text ? "Optional(" + nlohmann::json(*text).dump() + ")" : "nil";
}

// A body that is no UTF-8 text reads as absent.
std::optional<std::string> utf8Text(const std::string& body) {
    try {
        // Serialising a string that is not valid UTF-8 throws, so this dump checks the encoding;
        // its output is thrown away.
        static_cast<void>(nlohmann::json(body).dump());
        return body;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// A member whose value is null counts as absent.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    // Treating null as missing here makes every helper below treat a null member like an absent
    // one.
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

std::optional<std::string> stringMember(const nlohmann::json& object, const char* name) {
    const nlohmann::json* value = member(object, name);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

const nlohmann::json* objectMember(const nlohmann::json& object, const char* name) {
    const nlohmann::json* value = member(object, name);
    return value != nullptr && value->is_object() ? value : nullptr;
}

std::optional<std::vector<nlohmann::json>> arrayOfObjects(const nlohmann::json& object, const char* name) {
    const nlohmann::json* value = member(object, name);
    if (value == nullptr || !value->is_array()) return std::nullopt;
    std::vector<nlohmann::json> elements;
    for (const auto& element : *value) {
        // A single element that is not an object rejects the whole array, not just that element.
        if (!element.is_object()) return std::nullopt;
        elements.push_back(element);
    }
    return elements;
}

std::optional<std::vector<std::string>> arrayOfStrings(const nlohmann::json& object, const char* name) {
    const nlohmann::json* value = member(object, name);
    if (value == nullptr || !value->is_array()) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& element : *value) {
        // Likewise, one element that is not a string rejects every label of the identity.
        if (!element.is_string()) return std::nullopt;
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

// The "value" of a status object whose members are all strings (a null member counts as absent).
std::optional<std::string> statusValue(const nlohmann::json& element) {
    const nlohmann::json* status = objectMember(element, "status");
    if (status == nullptr) return std::nullopt;
    // A number, a boolean or a nested value anywhere in the status object rejects the element.
    for (const auto& value : *status)
        if (!value.is_null() && !value.is_string()) return std::nullopt;
    return stringMember(*status, "value");
}

const std::string* firstLabelContaining(const KalvorSignIdentity& identity, const char* text) {
    for (const auto& label : identity.labels)
        if (label.find(text) != std::string::npos) return &label;
    return nullptr;
}

// The text between the label's first and second ":", to its end when there is no second one.
std::string cifOf(const std::string& label) {
    const auto first = label.find(':');
    // For example, "CIF:B123:x" gives first 3 and second 8, so the result is substr(4, 4), which
    // is "B123". "CIF:B123" has no second colon and gives "B123".
    const auto second = label.find(':', first + 1);
    return label.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

// The account kind's server; absent (after a log line) when the deployment does not name it.
std::optional<std::string> serverBase(KalvorUserType type) {
    try {
        // Both domain accessors throw DeploymentError when the deployment does not configure them.
        return type == KalvorUserType::citizen ? AppConstants::ciudadanoDomain() : AppConstants::profesionalDomain();
    } catch (const DeploymentError& error) {
        log(std::string("Error: ") + error.what(), kSaveCerts);
        return std::nullopt;
    }
}

// The access token goes only to the account's own server: an identity address elsewhere is not fetched.
bool isAddressOfServer(const std::string& address, KalvorUserType type) {
    const auto base = serverBase(type);
    return base && URL::fromString(address) && address.rfind(*base, 0) == 0;
}

void showLinkedUserAlert() {
    Alert alert;
    alert.messageText = localized("Error");
    alert.informativeText = localized("La cuenta vinculada es diferente a la introducida");
    alert.alertStyle = Alert::Style::warning;
    alert.addButton(localized("Aceptar"));
    // Blocks until the user presses the button.
    alert.runModal();
}

}  // namespace

struct KalvorCertService::UserAnswer {
    std::optional<std::string> dni;
    std::optional<std::string> organization;
    std::optional<std::vector<KalvorSignIdentity>> identities;
};

KalvorCertService& KalvorCertService::shared() {
    // Never destroyed: other threads may still use it while the process exits.
    static KalvorCertService& instance = *new KalvorCertService;
    return instance;
}

// Writes an empty message labelled init(), which marks when the singleton was created.
KalvorCertService::KalvorCertService() { log("", "init()"); }

std::optional<std::vector<KalvorSignIdentity>> KalvorCertService::saveCerts(const KalvorUser& user) {
    log("Getting certs from logged user", kSaveCerts);
    log(user.type == KalvorUserType::citizen ? "user type citizen" : "user type profesional", kSaveCerts);
    // Looked up before the credential checks, so its error line can appear even for a user who
    // then gets the empty list.
    const auto base = serverBase(user.type);
    if (!user.credentials) {
        log("Error: No credentials found", kSaveCerts);
        // The empty list tells the caller there was nothing to do; an absent result means the
        // download itself failed.
        return std::vector<KalvorSignIdentity>{};
    }
    if (user.credentials->isTokenExpired()) {
        log("Error: Token Expired", kSaveCerts);
        return std::vector<KalvorSignIdentity>{};
    }
    if (!base) return std::nullopt;

    UserAnswer answer;
    log("Sending request to get user info and certs", kSaveCerts);
    sendAndWait(bearerRequest(*base + ApiRoutes::me, user.accessToken()),
                [this, &answer, type = user.type](std::optional<HttpResponse> response, std::optional<HttpError> error) {
                    log("Recieved response " + describe(response), kSaveCerts);
                    if (error) {
                        log("Error: " + error->description, kSaveCerts);
                        return;
                    }
                    // With neither a response nor an error, the answer stays empty and saveCerts
                    // returns absent.
                    if (!response) return;
                    handleUserAnswer(answer, type, utf8Text(response->body));
                });

    if (answer.identities) {
        log("Saving certs", kSaveCerts);
        // A copy, so the caller's user is left unchanged. The number and organisation from the
        // answer feed the linked-user check and the records.
        KalvorUser handedOn = user;
        handedOn.dni = answer.dni;
        handedOn.organization = answer.organization;
        // However many identities the download holds, the registry and the defaults are each written once, when
        // the last one is done: one write per identity would make a long list take quadratic time.
        TokenRegistry::Batch registrations;
        const UserDefaults::Batch records;
        std::vector<std::string> registered;
        for (const auto& identity : *answer.identities)
            if (saveSignIdentityCert(handedOn, identity)) registered.push_back(identity.id);
        // The returned list still holds every identity, whether or not its registration was
        // written.
        if (!registrations.write()) reportUnwrittenRegistrations(registered);
    }
    return answer.identities;
}

// The registrations waited for the registry's one write, which failed: none of them is registered, though each
// was logged as added, and their records stay as for any registration refused.
void KalvorCertService::reportUnwrittenRegistrations(const std::vector<std::string>& identityIds) const {
    for (const auto& id : identityIds)
        log("Error: Cert NOT added to extension, the token configurations could not be written, identityId: " + id,
            kSaveCerts);
}

// Runs on the session's thread while the download waits; an answer without "name" and "dni" as text (an
// error document, for instance) is no user answer and leaves every cell empty.
void KalvorCertService::handleUserAnswer(UserAnswer& answer, KalvorUserType type,
                                         const std::optional<std::string>& body) const {
    log("Recieved data", kSaveCerts);
    // An absent body, which utf8Text gives for text that is not valid UTF-8, ends here without a
    // log line.
    const auto dictionary = response2dict(body);
    if (!dictionary) return;
    const auto name = stringMember(*dictionary, "name");
    const auto dni = stringMember(*dictionary, "dni");
    if (!name || !dni) {
        log("Error: user answer without name or dni", kSaveCerts);
        return;
    }
    answer.dni = dni;
    // A professional answer without a string "organization" leaves the organisation absent, which
    // is later recorded as empty text.
    answer.organization = type == KalvorUserType::profesional ? stringMember(*dictionary, "organization")
                                                              : std::optional<std::string>(kCitizenOrganization);
    const UserInfo userInfo{*name, *dni};
    log("Recieved userInfo", kSaveCerts);
    // The linked user is stored only when none exists yet. Later logins never overwrite it, and
    // that stored value is what isDifferentLinkedUser compares against.
    if (!UserCertsManager::shared().getUserInfo()) UserCertsManager::shared().saveUserInfo(userInfo);
    log("stored user info", kSaveCerts);
    // A missing "sign_identities", a value that is not an array, or one element that is not an
    // object leaves `identities` absent, so saveCerts saves nothing and returns absent.
    if (const auto identities = arrayOfObjects(*dictionary, "sign_identities")) {
        answer.identities = getSignEntities(*identities);
    } else {
        systemLog().error("No sign entities found");
    }
}

std::optional<nlohmann::json> KalvorCertService::response2dict(const std::optional<std::string>& string) const {
    if (!string) return std::nullopt;
    nlohmann::json parsed;
    try {
        // Parse failures are caught here and reported on standard output, not in the application
        // log.
        parsed = parseJson(*string);
    } catch (const nlohmann::json::exception& error) {
        std::cout << "Error: " << error.what() << std::endl;
        return std::nullopt;
    }
    // Only scalar top levels print this message.
    if (!parsed.is_object() && !parsed.is_array()) {
        std::cout << "Error: JSON text did not start with array or object" << std::endl;
        return std::nullopt;
    }
    // A top-level array is rejected silently.
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

std::vector<KalvorSignIdentity> KalvorCertService::getSignEntities(const std::vector<nlohmann::json>& signIdentities) const {
    log("", kGetSignEntities);
    std::vector<KalvorSignIdentity> kept;
    for (const auto& element : signIdentities) {
        const auto status = statusValue(element);
        const auto self = stringMember(element, "self");
        const auto id = stringMember(element, "id");
        const auto type = stringMember(element, "type");
        const auto labels = arrayOfStrings(element, "labels");
        // An element lacking any of these members, or with a status other than "enabled", is
        // skipped without a log line.
        if (!status || !self || !id || !type || !labels || *status != "enabled") continue;

        systemLog().info("Adding cert to user");
        log("getting identity from url " + *id, kGetSignEntities);
        systemLog().debug(*id);
        const KalvorSignIdentity identity{*self, *id, *type, *labels};
        // The two tests are independent: an identity with neither label is dropped, and one with
        // both is appended twice.
        if (firstLabelContaining(identity, kProfesionalLabel)) {
            log("save profesional identity " + *id, kGetSignEntities);
            kept.push_back(identity);
        }
        if (firstLabelContaining(identity, kPersonalLabel)) {
            log("save personal identity " + *id, kGetSignEntities);
            kept.push_back(identity);
        }
    }
    return kept;
}

bool KalvorCertService::saveSignIdentityCert(const KalvorUser& user, const KalvorSignIdentity& signIdentity) const {
    log("Saving cert for user", kSaveSignIdentityCert);
    const auto answer = fetchIdentity(user, signIdentity);
    log("Checkign response data", kSaveSignIdentityCert);
    // Follows identity → details → certificate. A missing or mistyped step anywhere on this path
    // makes the save fail without a log line of its own.
    const nlohmann::json* identity = answer ? objectMember(*answer, "identity") : nullptr;
    const nlohmann::json* details = identity ? objectMember(*identity, "details") : nullptr;
    const auto b64Certificate = details ? stringMember(*details, "certificate") : std::nullopt;
    if (!b64Certificate) return false;

    const auto owner = getCertificateOwner(*b64Certificate);
    // The owner only appears in the log line; the decision rests on the number from the user
    // answer.
    if (isDifferentLinkedUser(user, owner)) {
        // Modal, and shown again for each identity this check stops during one download.
        showLinkedUserAlert();
        return false;
    }
    const auto certificate = KalvorCryptoTokenKitService::shared().getCertificateFromB64(*b64Certificate);
    if (!certificate) return false;

    log("B64 certificate transformed to certificate", kSaveSignIdentityCert);
    // The record is written whether or not the registration succeeded, so a disabled identity
    // still gets its list entry refreshed.
    const bool registered = registerCertificate(user, signIdentity, *certificate);
    // The certificate is decoded a second time here; when it has no subject summary, no record is
    // written.
    if (const auto recordOwner = getCertificateOwner(*b64Certificate))
        recordCertificate(user, signIdentity, *recordOwner);
    return registered;
}

std::optional<nlohmann::json> KalvorCertService::fetchIdentity(const KalvorUser& user,
                                                              const KalvorSignIdentity& signIdentity) const {
    // The access token is never sent to an address outside the account's server; such an identity
    // counts as not saved.
    if (!isAddressOfServer(signIdentity.selfUrl, user.type)) {
        log("Error: sign identity url is not an address of the server, identityId: " + signIdentity.id,
            kSaveSignIdentityCert);
        return std::nullopt;
    }
    std::optional<nlohmann::json> answer;
    log("Sending request to get cert", kSaveSignIdentityCert);
    sendAndWait(bearerRequest(signIdentity.selfUrl, user.accessToken()),
                [this, &answer](std::optional<HttpResponse> response, std::optional<HttpError> error) {
                    log("Recieved response", kSaveSignIdentityCert);
                    if (error) {
                        // On a transport error `answer` stays absent, and any response that came
                        // with it is not read.
                        log("Error: " + error->description, kSaveSignIdentityCert);
                    } else if (response) {
                        const auto text = utf8Text(response->body);
                        log("Received data", kSaveSignIdentityCert);
                        answer = response2dict(text);
                    }
                });
    return answer;
}

// A stored linked user with a non-empty number that the server's user answer does not repeat.
bool KalvorCertService::isDifferentLinkedUser(const KalvorUser& user, const std::optional<std::string>& owner) const {
    const auto linked = UserCertsManager::shared().getUserInfo();
    // No linked user, a linked user with an empty number, or a matching number all mean "not
    // different". A user whose answer gave no number counts as different from a linked user that
    // has one.
    if (!linked || linked->dniCif.empty() || user.dni == linked->dniCif) return false;
    log("Error: Guardado de certificado cancelado, hay un usuario diferente vinculado, actual: " + linked->dniCif +
            " nuevo: " + describe(owner),
        kSaveSignIdentityCert);
    return true;
}

// Registers unless the identity's stored record is disabled.
bool KalvorCertService::registerCertificate(const KalvorUser& user, const KalvorSignIdentity& signIdentity,
                                            const SecCertificate& certificate) const {
    // The first time an identity is seen it is always registered; after that, its stored record
    // decides.
    const bool stored = UserCertsManager::shared().exists(signIdentity.id);
    log(std::string("Cert available = ") + (stored ? "true" : "false") + ", identityId: " + signIdentity.id,
        kSaveSignIdentityCert);
    if (!stored) {
        log("Cert added to extension, identityId: " + signIdentity.id, kSaveSignIdentityCert);
        return KalvorCryptoTokenKitService::shared().saveCertificate(user, signIdentity, certificate);
    }
    log("Cert NOT added to extension, checking status, identityId: " + signIdentity.id, kSaveSignIdentityCert);
    const auto record = UserCertsManager::shared().getCertificateById(signIdentity.id);
    // A record that `exists` reports but that cannot be read back stops the registration.
    if (!record) return false;
    if (!record->activo) {
        log("Cert DISABLED, NOT added to extension, identityId: " + signIdentity.id, kSaveSignIdentityCert);
        return false;
    }
    log("Cert ENABLED, added to extension, identityId: " + signIdentity.id, kSaveSignIdentityCert);
    return KalvorCryptoTokenKitService::shared().saveCertificate(user, signIdentity, certificate);
}

// One record per kind: each kind's earlier records go before its new one is stored. A professional account
// whose user answer gave no organisation records its certificate with an empty organisation.
void KalvorCertService::recordCertificate(const KalvorUser& user, const KalvorSignIdentity& signIdentity,
                                          const std::string& owner) const {
    auto& store = UserCertsManager::shared();
    if (const std::string* label = firstLabelContaining(signIdentity, kProfesionalLabel)) {
        // The CIF comes from the first professional label: "CIF:B123" gives "B123".
        const Certificado record(signIdentity.id, owner, user.organization.value_or(""), cifOf(*label), true,
                                 TipoCertificado::profesional);
        // Each kind's older records are removed first, so the store keeps at most one record of
        // that kind per call.
        store.removeProfesionalCertificates();
        log("Cert added to App State, type Profesional", kSaveSignIdentityCert);
        store.addOrReplaceCertificateRetainingState(record);
    }
    if (firstLabelContaining(signIdentity, kPersonalLabel)) {
        // The personal record takes the number from the user answer, or the empty text when the
        // answer had none.
        const Certificado record(signIdentity.id, owner, kCitizenOrganization, user.dni.value_or(""), true,
                                 TipoCertificado::ciudadano);
        store.removePersonalCertificates();
        log("Cert added to App State, type Personal", kSaveSignIdentityCert);
        store.addOrReplaceCertificateRetainingState(record);
    }
}
