#pragma once

#include <utility>
#include <variant>

#include "platform/TKError.h"

// The answer of a token operation that can fail: a value, or the error that the caller receives instead.
template <typename Value>
class TKResult {
public:
    TKResult(Value value) : content_(std::move(value)) {}
    TKResult(TKError error) : content_(error) {}

    bool hasValue() const { return std::holds_alternative<Value>(content_); }
    explicit operator bool() const { return hasValue(); }
    const Value& value() const { return std::get<Value>(content_); }
    const TKError& error() const { return std::get<TKError>(content_); }

private:
    std::variant<Value, TKError> content_;
};
