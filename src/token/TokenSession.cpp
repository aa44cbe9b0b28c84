/*
 * Serves one identity's token session. supportsOperation accepts signing and reading only when
 * getAlgorithmType maps the algorithm's name to a server type. signData wraps sign, which splits
 * the key object identifier into three '|' parts (fallback bearer, sign identity id, user type)
 * and builds a JSON body. It posts the body to the user type's server and keeps the answer only
 * when it is a 200 with a body that verifies with the key's certificate. Every failure, returned
 * or thrown as a std::exception, ends as authenticationNeeded. Decryption and key exchange only
 * write trace lines and refuse.
 */
#include "token/TokenSession.h"

#include <chrono>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ApiRoutes.h"
#include "core/AppConstants.h"
#include "core/OauthTokenManager.h"
#include "platform/Base64.h"
#include "platform/Deployment.h"
#include "platform/HttpSession.h"
#include "platform/SecKey.h"
#include "platform/TKToken.h"
#include "platform/TKTokenKeychainKey.h"
#include "platform/TKTokenPasswordAuthOperation.h"
#include "platform/URL.h"
#include "token/ExtensionLogger.h"
#include "token/TKTokenKeyAlgorithm+Extension.h"
#include "token/TokenUtils.h"

namespace {

using Json = nlohmann::json;

// Set on every signature request by rawSignatureRequest.
constexpr std::chrono::seconds requestTimeout{60};

// console goes to the trace (logging framework and system log) and statusLine to the diagnostic
// file. Both prefix the message with this file's name, giving "[TokenSession] ".
void console(const std::string& message) { logToConsole(message, __FILE__); }
void statusLine(const std::string& message) { logToFile(message, __FILE__); }

// Every refusal in this file, whatever its cause, returns this one error code.
TKError authenticationNeeded() { return TKError(TKError::Code::authenticationNeeded); }

std::string text(bool value) { return value ? "true" : "false"; }
// Only the size of the data reaches the logs, never its bytes: 32 bytes of input print as "32
// bytes".
std::string bytesText(const Data& data) { return std::to_string(data.size()) + " bytes"; }

// A session without a token prints "nil".
std::string tokenText(const TKTokenSession& session) {
    return session.token() ? session.token()->description() : "nil";
}

// A value "rsa-sha1" prints as Optional("rsa-sha1"), and none prints as nil.
std::string optionalText(const std::optional<std::string>& value) {
    return value ? "Optional(\"" + *value + "\")" : "nil";
}

// Starts with one empty part, so an empty identifier yields one empty part. Each '|' opens a new
// part, so "a||b" gives "a", "" and "b", and a trailing '|' gives an empty last part. Nothing is
// trimmed.
std::vector<std::string> splitAtSeparators(const std::string& identifier) {
    std::vector<std::string> parts(1);
    for (char character : identifier) {
        if (character == '|')
            parts.emplace_back();
        else
            parts.back() += character;
    }
    return parts;
}

// Prints members in the JSON object's iteration order, which for the default nlohmann object is
// sorted by key (data or digest_value, sign_identity_id, signature_algorithm). get<std::string>
// throws for a non-string member, and signData turns that into authenticationNeeded.
std::string paramsText(const Json& body) {
    std::string result = "[";
    for (auto member = body.begin(); member != body.end(); ++member) {
        if (member != body.begin()) result += ", ";
        result += "\"" + member.key() + "\": \"" + member->get<std::string>() + "\"";
    }
    return result + "]";
}

// Headers are joined with ", " in the container's order. The body is never printed, only URL,
// status and headers.
std::string responseText(const HttpResponse& response) {
    std::string headers;
    for (const auto& [name, value] : response.headers)
        headers += (headers.empty() ? "" : ", ") + ("\"" + name + "\": \"" + value + "\"");
    return "<HttpResponse> { URL: " + response.url + " } { Status Code: " + std::to_string(response.statusCode) +
           ", Headers { " + headers + " } }";
}

// The signature algorithms of the server's answers, each checked against the key's certificate.
constexpr SecKeyAlgorithm answeredAlgorithms[] = {
    kSecKeyAlgorithmRSASignatureDigestPKCS1v15Raw,    kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA1,
    kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA384,
    kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA512, kSecKeyAlgorithmECDSASignatureRFC4754,
};

// The server is trusted to sign, not to sign right: an answer that is not this key's signature of these
// bytes (a wrong key, a wrong algorithm, noise) must never reach the program as a signature.
bool verifiesWithCertificate(const TKTokenSession& session, const std::string& keyObjectID,
                             const TKTokenKeyAlgorithm& algorithm, const Data& signedData, const Data& signature) {
    // No token, or no key item for this object id, leaves nothing to verify against, so the answer
    // is rejected.
    const auto key = session.token() ? session.token()->keyForObjectID(keyObjectID) : nullptr;
    const std::optional<SecKey>* publicKey = key ? &key->verifyingKey() : nullptr;
    // A key item that holds no public key also rejects the answer.
    if (publicKey == nullptr || !*publicKey) return false;
    // The table holds the same six algorithms that getAlgorithmType maps to a server type, in the
    // same relative order as TokenUtils' name table. So for any name sign can send a type for,
    // verification uses that very constant. Any other algorithm rejects the answer.
    for (SecKeyAlgorithm candidate : answeredAlgorithms)
        if (algorithm.isAlgorithm(candidate)) return (*publicKey)->verifySignature(candidate, signedData, signature);
    return false;
}

// The server's answer in the trace and the diagnostic file; a signature only when it is an OK with a body.
std::optional<Data> signatureOfAnswer(const HttpResponse& response, const std::string& token) {
    const std::string status = std::to_string(response.statusCode);
    console("sign HTTP request statusCode " + status);
    console("sign HTTP request RESPONSE ==> " + responseText(response));
    // Status lines carry the token's description, never the signature bytes.
    statusLine("Generando firma para identidad: " + token + " => statusCode: " + status);
    statusLine("Generando firma para identidad: " + token + " => response: " + responseText(response));
    // Only a 200 with a non-empty body counts. A 200 with an empty body, or any other status,
    // yields none. The body is passed to dataFromString, with no base64 decoding in this function.
    if (response.statusCode == 200 && !response.body.empty()) return dataFromString(response.body);
    return std::nullopt;
}

}  // namespace

// Logs the request and answers with a password auth operation; the constraint argument is ignored.
TKResult<std::shared_ptr<TKTokenAuthOperation>> TokenSession::beginAuthForOperation(TKTokenSession& session,
                                                                                    TKTokenOperation operation,
                                                                                    const std::any&) {
    console("================= AUTH ========================>");
    console("beginAuthFor session: " + tokenText(session));
    console("beginAuthFor operation " + description(operation));
    console("<================ AUTH =========================");
    std::shared_ptr<TKTokenAuthOperation> authOperation = std::make_shared<TKTokenPasswordAuthOperation>();
    return authOperation;
}

bool TokenSession::supportsOperation(TKTokenSession& session, TKTokenOperation operation,
                                     const std::string& keyObjectID, const TKTokenKeyAlgorithm& algorithm) {
    // One UUID per call ties this call's trace lines together, including those written by
    // getAlgorithmStringFromTKTokenKeyAlgorithm and isAlgorithmSupported.
    const UUID uuid;
    const std::string id = uuid.uuidString();
    const std::string algorithmStr = getAlgorithmStringFromTKTokenKeyAlgorithm(uuid, algorithm);
    const bool isSignData = operation == TKTokenOperation::signData;
    const bool isReadData = operation == TKTokenOperation::readData;
    // Used for the trace only. sorbeAlgorithm runs again at the log below, so a matching object
    // writes its "Evaluando algoritmo" line twice for a sign or read query and once for other
    // operations.
    const bool sorbeAlgorithmResult = (isSignData || isReadData) && sorbeAlgorithm(algorithm).has_value();
    // Used for the trace only. Its table and getAlgorithmType's list the same names and agree on
    // which are served, so both must change together if a type is added.
    const bool supported = isAlgorithmSupported(uuid, algorithmStr);
    const std::string algorithmType = getAlgorithmType(algorithmStr);
    // For example, an object whose first matching name is rsaSignatureDigestPKCS1v15SHA256 gives
    // "rsa-sha256" and true. One whose first match is rsaSignatureRaw gives "" and false, even if
    // it also matches SHA-256, because TokenUtils' table order picks the name.
    const bool result = (isSignData || isReadData) && !algorithmType.empty();

    console(id + " ================= SUPPORTS START =======>");
    console(id + " supports operation session " + tokenText(session));
    console(id + " supports operation " + description(operation));
    console(id + " supports operation is signData  = " + text(isSignData));
    console(id + " supports operation is readData  = " + text(isReadData));
    console(id + " supports operation ALGORITHM " + algorithmStr);
    console(id + " supports operation keyObjectID " + redactedIdentifier(keyObjectID));
    const std::string sorbe = optionalText(sorbeAlgorithm(algorithm));
    console(id + " supports operation is SorbeAlgorithm = " + sorbe);
    console(id + " supports operation sorbeAlgorithmResult = " + text(sorbeAlgorithmResult));
    console(id + " supports isAlgorithmSupported " + text(supported));
    console(id + " supports ALGORITHM TYPE " + algorithmType);
    console(id + " supports IS OPERATION SUPPORTED: " + text(result) + ". isSignData: " + text(isSignData) +
            ", isReadData: " + text(isReadData) + ", algorithmType.isEmpty: " + text(algorithmType.empty()) +
            ", algorithmStr: " + algorithmStr);
    console(id + " <================ SUPPORTS END ========");
    return result;
}

// Matches the exact name string. The suffix only decorates the trace line. Names outside the
// table, such as SHA-224, X9.62 or the message variants, give false with no trace line.
bool TokenSession::isAlgorithmSupported(const UUID& uuid, const std::string& algorithmStr) {
    struct Row {
        const char* name;
        bool answer;
        const char* suffix;
    };
    // The raw RSA signature and PSS are not offered by the server; PKCS#1 v1.5 over a raw DigestInfo is.
    static const Row rows[] = {
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA1", true, " type: rsa-sha1"},
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA256", true, ", type: rsa-sha256"},
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA384", true, ", type: rsa-sha384"},
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA512", true, ", type: rsa-sha512"},
        {"SecKeyAlgorithm.ecdsaSignatureRFC4754", true, ", type: ecdsa"},
        {"SecKeyAlgorithm.rsaSignatureRaw", false, ""},
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15Raw", true, ""},
        {"SecKeyAlgorithm.rsaSignatureDigestPSSSHA256", false, ", type: pss-sha256"},
    };
    for (const Row& row : rows)
        if (algorithmStr == row.name) {
            logToConsole(uuid.uuidString() + " isAlgorithm " + algorithmStr + " supported?  " + text(row.answer) +
                             row.suffix,
                         __FILE__);
            return row.answer;
        }
    return false;
}

// Exact string match against the names from getAlgorithmStringFromTKTokenKeyAlgorithm. The two
// empty rows answer the same as an unlisted name, and "unknown" also gives "".
std::string TokenSession::getAlgorithmType(const std::string& algorithmStr) {
    static const std::pair<const char*, const char*> types[] = {
        {"SecKeyAlgorithm.rsaSignatureRaw", ""},
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15Raw", "rsa-pkcs1"},
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA1", "rsa-sha1"},
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA256", "rsa-sha256"},
        {"SecKeyAlgorithm.rsaSignatureDigestPSSSHA256", ""},
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA384", "rsa-sha384"},
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA512", "rsa-sha512"},
        {"SecKeyAlgorithm.ecdsaSignatureRFC4754", "ecdsa"},
    };
    for (const auto& [name, type] : types)
        if (algorithmStr == name) return type;
    return "";
}

// Any std::exception thrown in sign becomes authenticationNeeded after one trace line and one
// status line. Exceptions not derived from std::exception pass through.
TKResult<Data> TokenSession::signData(TKTokenSession& session, const Data& dataToSign, const std::string& keyObjectID,
                                      const TKTokenKeyAlgorithm& algorithm) {
    try {
        return sign(session, dataToSign, keyObjectID, algorithm);
    } catch (const std::exception& error) {
        console(std::string("sign ERROR, ") + error.what());
        statusLine("Proceso de firma FALLIDO para identidad: " + tokenText(session));
        return authenticationNeeded();
    }
}

TKResult<Data> TokenSession::sign(TKTokenSession& session, const Data& dataToSign, const std::string& keyObjectID,
                                  const TKTokenKeyAlgorithm& algorithm) {
    // Only tags getAlgorithmStringFromTKTokenKeyAlgorithm's trace line for an unrecognized
    // algorithm.
    const UUID uuid;
    const std::string token = tokenText(session);
    console("");
    console("================= SIGN PROCESS INIT ========================>");
    console("sign session " + token);
    console("sign dataToSign " + bytesText(dataToSign));
    const std::string algorithmStr = getAlgorithmStringFromTKTokenKeyAlgorithm(uuid, algorithm);
    console("sign ALGORITHM " + algorithmStr);
    console("sign keyObjectID " + redactedIdentifier(keyObjectID));
    statusLine("Iniciando proceso de firma para identidad: " + token);

    // The identifier must have exactly three parts. "tok|42|citizen" passes, while "tok|42" or
    // "tok|42|citizen|x" is refused before any deployment value is read or any request is sent.
    const std::vector<std::string> parts = splitAtSeparators(keyObjectID);
    if (parts.size() != 3) {
        console("ERROR, TKError.Code.authenticationNeeded");
        statusLine("Proceso de firma CANCELADO, identidad sin autenticación");
        return authenticationNeeded();
    }

    // The shared OAuth token wins. The identifier's first part is used only when the store returns
    // an empty string.
    std::string bearer = OauthTokenManager::shared().getOauthToken();
    if (bearer.empty()) {
        console("shared token vacío");
        bearer = parts[0];
    } else {
        console("shared token recuperado");
    }

    // With an empty type (an unmapped algorithm), the body still goes out, with the payload under
    // digest_value.
    const std::string algorithmType = getAlgorithmType(algorithmStr);
    // The payload is the base64 of dataToSign: under "data" for rsa-pkcs1 and under "digest_value"
    // for every other type. An empty type also lands under digest_value.
    const Json body{{"signature_algorithm", algorithmType},
                    {"sign_identity_id", parts[1]},
                    {algorithmType == "rsa-pkcs1" ? "data" : "digest_value", base64Encode(dataToSign)}};

    // Only the exact lowercase strings "citizen" and "profesional" are accepted. Any other third
    // part is refused before any deployment value is read.
    if (parts[2] != "citizen" && parts[2] != "profesional") {
        console("sign HTTP request ERROR, missing user type");
        statusLine("Proceso de firma CANCELADO, identidad sin tipo de usuario");
        return authenticationNeeded();
    }
    std::string base;
    std::string domain;
    // A missing deployment value throws DeploymentError. Catching it here gives the refusal its
    // own status line instead of signData's generic one.
    try {
        base = parts[2] == "citizen" ? AppConstants::ciudadanoDomain() : AppConstants::profesionalDomain();
        // The domain is only logged; the URL is built from base alone.
        domain = AppConstants::rawValue(AppConstants::domain());
    } catch (const DeploymentError& error) {
        console(std::string("sign HTTP request ERROR, deployment settings: ") + error.what());
        statusLine("Proceso de firma CANCELADO, configuración del servidor no disponible");
        return authenticationNeeded();
    }
    // The route is appended to base, and the result must parse as a URL before anything is sent.
    const std::string url = base + ApiRoutes::signature;
    if (!URL::fromString(url)) {
        console("sign HTTP request ERROR, invalid url: " + url);
        statusLine("Proceso de firma CANCELADO, dirección del servidor no válida");
        return authenticationNeeded();
    }

    // dump(-1, ' ', false, replace) gives compact JSON, keeps non-ASCII as UTF-8, and replaces
    // invalid UTF-8 with U+FFFD instead of throwing.
    HttpRequest request =
        rawSignatureRequest(url, bearer, body.dump(-1, ' ', false, Json::error_handler_t::replace));

    console("sign HTTP request");
    console("sign HTTP request domain: " + domain);
    console("sign HTTP request url: " + url);
    console("sign HTTP request params: " + paramsText(body));
    statusLine("Generando firma para identidad: " + token);

    // Only the pair's first member, the optional response, is read. No response means no
    // signature.
    const std::optional<HttpResponse> response = HttpSession::shared().send(std::move(request)).first;
    std::optional<Data> signature = response ? signatureOfAnswer(*response, token) : std::nullopt;

    // The check uses the same dataToSign bytes that were sent base64-encoded. A failing signature
    // is dropped and takes the failure path below.
    if (signature && !verifiesWithCertificate(session, keyObjectID, algorithm, dataToSign, *signature)) {
        console("sign HTTP request KO, the signature does not verify with the card's certificate");
        statusLine("Firma rechazada, no se verifica con el certificado de la identidad: " + token);
        signature.reset();
    }
    if (signature) {
        console("sign HTTP request OK");
        console("Signature request Success!!!");
        console("<================ SIGN PROCESS END =========================");
        statusLine("Proceso de firma completado con EXITO para identidad: " + token);
        return *signature;
    }
    // Every path without a verified signature ends here, with the same error as the earlier
    // refusals.
    console("sign HTTP request KO");
    console("sign HTTP request KO, missing signature " + url);
    console("Signature request ERROR");
    console("<================ SIGN PROCESS END =========================");
    console("");
    statusLine("Proceso de firma FALLIDO para identidad: " + token);
    return authenticationNeeded();
}

// Builds the request without sending it. The bearer goes in as "Bearer <token>", and the body is
// moved in unchanged.
HttpRequest TokenSession::rawSignatureRequest(const std::string& url, const std::string& bearer, std::string body) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeout = requestTimeout;
    request.headers = {{"Authorization", "Bearer " + bearer}, {"Content-Type", "application/json"}};
    request.body = std::move(body);
    return request;
}

// Writes trace lines and always refuses; only the ciphertext's size is read.
TKResult<Data> TokenSession::decryptData(TKTokenSession& session, const Data& ciphertext, const std::string& keyObjectID,
                                         const TKTokenKeyAlgorithm& algorithm) {
    const UUID uuid;
    console("================= DECRYPT ========================>");
    console("decrypt");
    console("decrypt session " + tokenText(session));
    console("decrypt ciphertext " + bytesText(ciphertext));
    const std::string algorithmStr = getAlgorithmStringFromTKTokenKeyAlgorithm(uuid, algorithm);
    console("decrypt ALGORITHM " + algorithmStr);
    console("decrypt keyObjectID " + redactedIdentifier(keyObjectID));
    console("<================ DECRYPT =========================");
    return authenticationNeeded();
}

// Follows decryptData's pattern: trace lines only, always authenticationNeeded, and the exchange
// parameters are ignored.
TKResult<Data> TokenSession::performKeyExchange(TKTokenSession& session, const Data& otherPartyPublicKeyData,
                                                const std::string& keyObjectID, const TKTokenKeyAlgorithm& algorithm,
                                                const TKTokenKeyExchangeParameters&) {
    const UUID uuid;
    console("================= KEY EXCHANGE ========================>");
    console("KeyExchange");
    console("KeyExchange session " + tokenText(session));
    console("KeyExchange otherPartyPublicKeyData " + bytesText(otherPartyPublicKeyData));
    const std::string algorithmStr = getAlgorithmStringFromTKTokenKeyAlgorithm(uuid, algorithm);
    console("KeyExchange ALGORITHM " + algorithmStr);
    console("KeyExchange keyObjectID " + redactedIdentifier(keyObjectID));
    console("<================ KEY EXCHANGE =========================");
    return authenticationNeeded();
}
