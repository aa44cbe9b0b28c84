#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "identity/KalvorSignIdentity.h"
#include "identity/KalvorUser.h"
#include "platform/SecCertificate.h"

// The step of a login that turns the user's account on the authority's server into local state: the linked
// user, the enabled signing identities registered with the token plug-in, and the local certificate list.
// Every request blocks the caller until its answer has been handled, so when saveCerts returns, all
// registrations and records are done.
class KalvorCertService {
public:
    static KalvorCertService& shared();

    // The enabled, labelled identities of the user answer (an identity with both kinds of label twice), or
    // absent when that answer listed none or could not be read. A user without credential, or with an
    // expired one, gets the empty list and nothing is sent.
    std::optional<std::vector<KalvorSignIdentity>> saveCerts(const KalvorUser& user);

    KalvorCertService(const KalvorCertService&) = delete;
    KalvorCertService& operator=(const KalvorCertService&) = delete;

private:
    struct UserAnswer;

    KalvorCertService();

    // A JSON object read from the text; absent for no text, no JSON or a top level that is not an object.
    std::optional<nlohmann::json> response2dict(const std::optional<std::string>& string) const;
    std::vector<KalvorSignIdentity> getSignEntities(const std::vector<nlohmann::json>& signIdentities) const;
    // True only when the identity's certificate was registered with the token plug-in.
    bool saveSignIdentityCert(const KalvorUser& user, const KalvorSignIdentity& signIdentity) const;
    void reportUnwrittenRegistrations(const std::vector<std::string>& identityIds) const;

    void handleUserAnswer(UserAnswer& answer, KalvorUserType type, const std::optional<std::string>& body) const;
    std::optional<nlohmann::json> fetchIdentity(const KalvorUser& user, const KalvorSignIdentity& signIdentity) const;
    bool isDifferentLinkedUser(const KalvorUser& user, const std::optional<std::string>& owner) const;
    bool registerCertificate(const KalvorUser& user, const KalvorSignIdentity& signIdentity,
                             const SecCertificate& certificate) const;
    void recordCertificate(const KalvorUser& user, const KalvorSignIdentity& signIdentity,
                           const std::string& owner) const;
};
