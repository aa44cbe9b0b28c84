#pragma once

#include <optional>
#include <string>
#include <utility>

// One item that a token configuration offers: a certificate or a key, found by its object identifier.
class TKTokenKeychainItem {
public:
    virtual ~TKTokenKeychainItem() = default;
    const std::string& objectID() const { return objectID_; }

    std::optional<std::string> label;

protected:
    explicit TKTokenKeychainItem(std::string objectID) : objectID_(std::move(objectID)) {}

private:
    std::string objectID_;
};
