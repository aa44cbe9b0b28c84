#include "pkcs11/Pkcs11Info.h"

#include <cstdio>
#include <cstring>

#include "pkcs11/PaddedText.h"
#include "platform/Bundle.h"

namespace {

constexpr const char* manufacturer = "Kalvor";

template <std::size_t width>
void pad(unsigned char (&field)[width], const std::string& text) {
    copyPadded(text, field, width);
}

// "1.2.3" gives 1.2; a missing or odd short version gives 0.0.
CK_VERSION libraryVersion() {
    CK_VERSION version{0, 0};
    const std::string text = Bundle::main().string("CFBundleShortVersionString").value_or("");
    unsigned major = 0;
    unsigned minor = 0;
    if (std::sscanf(text.c_str(), "%u.%u", &major, &minor) >= 1) {
        version.major = static_cast<CK_BYTE>(major);
        version.minor = static_cast<CK_BYTE>(minor);
    }
    return version;
}

}  // namespace

void fillLibraryInfo(CK_INFO& info) {
    std::memset(&info, 0, sizeof info);
    info.cryptokiVersion = {CRYPTOKI_VERSION_MAJOR, CRYPTOKI_VERSION_MINOR};
    pad(info.manufacturerID, manufacturer);
    pad(info.libraryDescription, "Vantreo token");
    info.libraryVersion = libraryVersion();
}

void fillSlotInfo(CK_SLOT_INFO& info) {
    std::memset(&info, 0, sizeof info);
    pad(info.slotDescription, "Vantreo virtual card");
    pad(info.manufacturerID, manufacturer);
    info.flags = CKF_TOKEN_PRESENT;
    info.hardwareVersion = libraryVersion();
    info.firmwareVersion = libraryVersion();
}

void fillTokenInfo(CK_TOKEN_INFO& info, const SlotToken& token, CK_ULONG sessions, CK_ULONG readWriteSessions) {
    std::memset(&info, 0, sizeof info);
    pad(info.label, token.label());
    pad(info.manufacturerID, manufacturer);
    pad(info.model, "Vantreo");
    pad(info.serialNumber, token.serialNumber());
    pad(info.utcTime, "");
    // Not CKF_WRITE_PROTECTED: that flag allows read-only sessions only, and some programs always open
    // read/write ones. Nothing can be written all the same: every object is unmodifiable and the calls
    // that create or change objects are not offered.
    info.flags = CKF_TOKEN_INITIALIZED;
    info.ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
    info.ulSessionCount = sessions;
    info.ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
    info.ulRwSessionCount = readWriteSessions;
    info.ulMaxPinLen = 0;
    info.ulMinPinLen = 0;
    info.ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
    info.ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
    info.ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info.ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info.hardwareVersion = libraryVersion();
    info.firmwareVersion = libraryVersion();
}

// Signing happens on the authority's server, a device outside the host, hence CKF_HW.
void fillMechanismInfo(CK_MECHANISM_INFO& info, const SlotToken& token) {
    const auto bits = static_cast<CK_ULONG>(token.certificate().keyBits);
    info.ulMinKeySize = bits;
    info.ulMaxKeySize = bits;
    info.flags = CKF_SIGN | CKF_HW;
}
