#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

#include "platform/HttpSession.h"

// One request on its own easy handle: the options it is sent with, what comes back, and the completion
// that hears about it exactly once.
class CurlTransfer {
public:
    CurlTransfer(HttpRequest request, HttpSession::Completion completion, std::optional<std::string> caFile);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // Builds the easy handle; answers why when the request cannot be sent as asked.
    std::optional<std::string> prepare();
    CURL* handle() const { return easy_; }

    // Both run the completion (once); whatever the completion throws stays here.
    void complete(CURLcode result);
    void fail(const std::string& description);

private:
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    std::optional<std::string> setOptions();
    std::optional<std::string> setMethodAndBody();
    std::optional<std::string> setHeaders();
    void deliver(std::optional<HttpResponse> response, std::optional<HttpError> error);

    HttpRequest request_;
    HttpSession::Completion completion_;
    std::optional<std::string> caFile_;
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    HttpResponse response_;
};
