#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pkcs11/CertificateInfo.h"
#include "pkcs11/Mechanism.h"
#include "pkcs11/TokenObject.h"
#include "pkcs11/TokenObjectFactory.h"
#include "platform/TKTokenConfiguration.h"

class TKTokenDriver;
class TKTokenSession;

// The virtual card in one slot: one registered identity's configuration, its certificate and its three
// objects. Nothing here contacts the server.
class SlotToken : public std::enable_shared_from_this<SlotToken> {
public:
    // Absent for a configuration that cannot be a card: no certificate and key items, a certificate that
    // cannot be read, or an identifier without its three parts.
    static std::shared_ptr<SlotToken> make(CK_SLOT_ID slotID, const TKTokenConfiguration& configuration,
                                           const TokenObjectFactory::HandleSource& nextHandle);

    CK_SLOT_ID slotID() const { return slotID_; }
    const TKTokenConfiguration& configuration() const { return configuration_; }
    const std::string& keyObjectID() const { return keyObjectID_; }
    const CertificateInfo& certificate() const { return certificate_; }
    const std::string& label() const { return label_; }
    // Sixteen hexadecimal digits of a hash of the sign identity: stable across processes, no secret.
    std::string serialNumber() const;
    const std::vector<TokenObject>& objects() const { return objects_; }
    const TokenObject* object(CK_OBJECT_HANDLE handle) const;
    CK_OBJECT_HANDLE privateKeyHandle() const { return objects_.back().handle(); }

    // A fresh session of the token layer for this card's configuration; null when the driver refuses.
    std::shared_ptr<TKTokenSession> openTokenSession(TKTokenDriver& driver) const;
    // The mechanisms of this card's key type that the token session says it supports; asked once.
    const std::vector<Mechanism>& mechanisms(TKTokenDriver& driver) const;
    bool supports(TKTokenDriver& driver, CK_MECHANISM_TYPE type) const;

    // The card needs no PIN; the flag only lets C_Login, C_Logout and C_GetSessionInfo answer as the
    // standard says. It is the state of the card's sessions, not of the card, hence mutable.
    mutable std::atomic<bool> loggedIn{false};

    SlotToken(CK_SLOT_ID slotID, TKTokenConfiguration configuration, std::string keyObjectID,
              std::string identityID, CertificateInfo certificate);

private:
    std::vector<Mechanism> supportedMechanisms(TKTokenDriver& driver) const;

    CK_SLOT_ID slotID_;
    TKTokenConfiguration configuration_;
    std::string keyObjectID_;
    std::string identityID_;
    CertificateInfo certificate_;
    std::string label_;
    std::vector<TokenObject> objects_;
    mutable std::once_flag mechanismsAsked_;
    mutable std::vector<Mechanism> mechanisms_;
};
