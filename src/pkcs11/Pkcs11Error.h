#pragma once

#include <exception>

#include <p11-kit/pkcs11.h>

// A refusal inside the module, carried to the one entry-point guard that turns it into the caller's CK_RV.
class Pkcs11Error : public std::exception {
public:
    explicit Pkcs11Error(CK_RV rv) : rv_(rv) {}
    CK_RV rv() const { return rv_; }
    const char* what() const noexcept override { return "PKCS#11 refusal"; }

private:
    CK_RV rv_;
};

// Throws unless the condition holds.
inline void require(bool condition, CK_RV rv) {
    if (!condition) throw Pkcs11Error(rv);
}
