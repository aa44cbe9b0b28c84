#pragma once

// A loaded copy of the plug-in, driven through its PKCS#11 function list as a host program drives it.
#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <dlfcn.h>

#include <p11-kit/pkcs11.h>

inline void check(CK_RV rv, const char* call) {
    if (rv != CKR_OK) throw std::runtime_error(std::string(call) + " failed: " + std::to_string(rv));
}

// A copy at another path is a separate instance with state of its own.
class Pkcs11Module {
public:
    explicit Pkcs11Module(const std::filesystem::path& file) : handle_(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) throw std::runtime_error(dlerror());
        auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle_, "C_GetFunctionList"));
        if (getFunctionList == nullptr) throw std::runtime_error("no C_GetFunctionList");
        check(getFunctionList(&functions_), "C_GetFunctionList");
    }

    CK_FUNCTION_LIST* operator->() const { return functions_; }

    // With OS locking, as a host that calls from several threads asks for it.
    void initialize() const {
        CK_C_INITIALIZE_ARGS arguments{};
        arguments.flags = CKF_OS_LOCKING_OK;
        check(functions_->C_Initialize(&arguments), "C_Initialize");
    }

    std::vector<CK_SLOT_ID> slotsWithTokens() const {
        CK_ULONG count = 0;
        check(functions_->C_GetSlotList(CK_TRUE, nullptr, &count), "C_GetSlotList");
        std::vector<CK_SLOT_ID> slots(count);
        check(functions_->C_GetSlotList(CK_TRUE, slots.data(), &count), "C_GetSlotList");
        slots.resize(count);
        return slots;
    }

    std::vector<CK_OBJECT_HANDLE> findObjects(CK_SESSION_HANDLE session, std::vector<CK_ATTRIBUTE> pattern) const {
        check(functions_->C_FindObjectsInit(session, pattern.data(), pattern.size()), "C_FindObjectsInit");
        std::vector<CK_OBJECT_HANDLE> found;
        std::array<CK_OBJECT_HANDLE, 16> batch{};
        for (CK_ULONG count = 0;
             functions_->C_FindObjects(session, batch.data(), batch.size(), &count) == CKR_OK && count > 0;)
            found.insert(found.end(), batch.begin(), batch.begin() + count);
        check(functions_->C_FindObjectsFinal(session), "C_FindObjectsFinal");
        return found;
    }

    // What a host does on start: every slot's session and every object on it; answers the object count.
    std::size_t objectsOnEverySlot() const {
        std::size_t objects = 0;
        for (const CK_SLOT_ID slot : slotsWithTokens()) {
            CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
            check(functions_->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session), "C_OpenSession");
            objects += findObjects(session, {}).size();
            functions_->C_CloseSession(session);
        }
        return objects;
    }

private:
    void* handle_;
    CK_FUNCTION_LIST* functions_ = nullptr;
};
