#pragma once

#include <optional>
#include <string>
#include <vector>

#include "identity/KalvorSignIdentity.h"
#include "identity/KalvorUser.h"
#include "platform/SecCertificate.h"

// Registers each signing identity of the logged-in user as a token configuration of the token plug-in,
// and removes them again. The token object identifier it writes is the only contract with the plug-in,
// which splits it to learn the access token, the sign identity and the account kind of a key.
// With the plug-in not installed (no driver configuration) every operation does nothing.
class KalvorCryptoTokenKitService {
public:
    static KalvorCryptoTokenKitService& shared();

    // Strict Base64 of one DER certificate: a line break or any other character outside the alphabet fails.
    std::optional<SecCertificate> getCertificateFromB64(const std::string& b64Certificate);
    // True when registered; nothing is left half made when it is not (a registry that cannot be written
    // included). Inside an open registry batch, true means that the registration waits for the batch's write.
    bool saveCertificate(const KalvorUser& user, const KalvorSignIdentity& signIdentity,
                         const SecCertificate& certificate);
    // False when the plug-in is not installed or the removal could not be written; an identifier that is not
    // registered counts as removed.
    bool removeCertificate(const KalvorUser& user, const KalvorSignIdentity& signIdentity);
    // Every configuration of ours (see isTokenObjectIdentifier), complete or not, and every other one that
    // holds a certificate item goes, in one write. False when that write failed: the failure is logged and
    // the removal stays owed, made again by the next removeAll or removeOwedConfigurations.
    bool removeAll();
    // At start: makes a removeAll that could not be written before, in this run or an earlier one; true when
    // none is owed any more.
    bool removeOwedConfigurations();
    bool removeCertificate(const std::string& id);
    std::vector<SecCertificate> listTokenCertificates();

    // "<access token>|<sign identity id>|<account kind>", nothing escaped; the access token is empty for a
    // user without credential. The instance identifier, the object identifier of both items and the key's
    // label all carry this text.
    static std::string tokenObjectIdentifier(const KalvorUser& user, const KalvorSignIdentity& signIdentity);
    // Whether the text has the shape of a token object identifier: two "|"-separated parts and an account kind.
    static bool isTokenObjectIdentifier(const std::string& text);
    // The identifier as log lines show it: the access token before the first "|" replaced by its length,
    // or the whole text when it has no "|" and so cannot be told apart from a token.
    static std::string redactedIdentifier(const std::string& identifier);

    KalvorCryptoTokenKitService(const KalvorCryptoTokenKitService&) = delete;
    KalvorCryptoTokenKitService& operator=(const KalvorCryptoTokenKitService&) = delete;

private:
    KalvorCryptoTokenKitService() = default;
};
