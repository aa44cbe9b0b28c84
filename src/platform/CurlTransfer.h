#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

#include "platform/HttpSession.h"

// One request on an easy handle: the options it is sent with, what comes back, and the completion that
// hears about it exactly once. The handle is the transfer's own, or a kept one that it borrows for the request
// and leaves reset, connections and all, for the next.
class CurlTransfer {
public:
    CurlTransfer(HttpRequest request, HttpSession::Completion completion, std::optional<std::string> caFile,
                 CURL* keptHandle = nullptr);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // Sets the handle up; answers why when the request cannot be sent as asked.
    std::optional<std::string> prepare();
    CURL* handle() const { return easy_; }

    // Prepares and runs the request on the calling thread, then completes.
    void perform();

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
    CURL* const keptHandle_;
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    HttpResponse response_;
};
