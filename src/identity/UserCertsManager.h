#pragma once

#include <optional>
#include <string>
#include <vector>

#include "identity/Certificado.h"
#include "identity/UserInfo.h"
#include "platform/UserDefaults.h"

// The application's local record of the user's certificates, of the moment the last login's credential
// expires and of the linked user, all in the standard defaults. Nothing is kept in memory: every
// operation reads what it needs and writes it back at once. Failures are logged, never reported.
class UserCertsManager {
public:
    static UserCertsManager& shared();

    // Three enabled placeholder certificates, for the developer screen.
    void createMockUserCerts();
    bool exists(const std::string& id);
    // Replaces the first record with the same `id` in place, or appends; the kind plays no part.
    void addOrReplaceCertificate(const Certificado& certificado);
    std::optional<Certificado> getCertificateById(const std::string& id);
    // As addOrReplaceCertificate, but a replaced record keeps its stored `activo`.
    void addOrReplaceCertificateRetainingState(const Certificado& certificado);
    // Empty when nothing is stored or the stored list cannot be read.
    std::vector<Certificado> getAllCertificates();
    std::vector<Certificado> getProfessionalCertificates();
    std::vector<Certificado> getPersonallCertificates();
    // Each keeps only the other kind's records and removes the credential expiry.
    void removePersonalCertificates();
    void removeProfesionalCertificates();
    // Removes the list and the credential expiry; the user information stays.
    void removeAllCertificates();
    std::string getUserDniFromProfesionalCertificates();
    void disableAllCertificates();

    // No date removes the stored expiry.
    void setCredentialsExperationDate(std::optional<Date> date);
    std::optional<Date> getCredentialsExpirationDate();
    void clearCredentialsExpirationDate();
    // True when no date is stored or the stored one lies before the main run loop's now.
    bool credentialsExpired();

    void saveUserInfo(const UserInfo& userInfo);
    std::optional<UserInfo> getUserInfo();
    void clearUserInfo();

    UserCertsManager(const UserCertsManager&) = delete;
    UserCertsManager& operator=(const UserCertsManager&) = delete;

private:
    UserCertsManager();

    std::vector<Certificado> getCurrentCertificates();
    void saveCertificates(const std::vector<Certificado>& certificados);
    std::vector<Certificado> certificatesOfKind(TipoCertificado tipo);
    void keepOnly(TipoCertificado tipo);

    const std::string certificatesStorageKey;
    const std::string credentialsExpirationDateKey;
    const std::string userInfoKey;
};
