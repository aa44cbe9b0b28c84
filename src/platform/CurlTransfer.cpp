#include "platform/CurlTransfer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string_view>

namespace {

constexpr std::chrono::seconds defaultTimeout{60};
constexpr std::chrono::seconds longestConnectTimeout{30};
constexpr long maximumRedirects = 16;

std::string_view trimmed(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A line break inside a header would let the text start a header (or a request) of its own.
bool breaksLine(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

bool sameTextIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Credentials, the client's own or an access token, ride in the Authorization header.
bool carriesCredentials(const HttpRequest& request) {
    return std::ranges::any_of(request.headers,
                               [](const auto& header) { return sameTextIgnoringCase(header.first, "Authorization"); });
}

}  // namespace

CurlTransfer::CurlTransfer(HttpRequest request, HttpSession::Completion completion, std::optional<std::string> caFile,
                           CURL* keptHandle)
    : request_(std::move(request)),
      completion_(std::move(completion)),
      caFile_(std::move(caFile)),
      keptHandle_(keptHandle) {}

// A kept handle is reset before the header list goes: it must never point at this transfer's buffers
// after it, not even while it lies idle.
CurlTransfer::~CurlTransfer() {
    if (keptHandle_ != nullptr)
        curl_easy_reset(keptHandle_);
    else if (easy_ != nullptr)
        curl_easy_cleanup(easy_);
    curl_slist_free_all(headerList_);
}

std::optional<std::string> CurlTransfer::prepare() {
    easy_ = keptHandle_ != nullptr ? keptHandle_ : curl_easy_init();
    if (easy_ == nullptr) return "The request could not be created";
    if (auto problem = setHeaders()) return problem;
    if (auto problem = setMethodAndBody()) return problem;
    return setOptions();
}

std::optional<std::string> CurlTransfer::setOptions() {
    const auto timeout = request_.timeout.count() > 0 ? request_.timeout : defaultTimeout;
    const auto connectTimeout = std::min<std::chrono::seconds>(timeout, longestConnectTimeout);
    CURLcode code = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(easy_, option, value);
    };
    set(CURLOPT_URL, request_.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FOLLOWLOCATION, request_.followRedirects && !carriesCredentials(request_) ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, maximumRedirects);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(timeout).count()));
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(connectTimeout).count()));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (caFile_) set(CURLOPT_CAINFO, caFile_->c_str());
    set(CURLOPT_ACCEPT_ENCODING, "");
    set(CURLOPT_ERRORBUFFER, errorBuffer_);
    set(CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    set(CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    set(CURLOPT_HTTPHEADER, headerList_);
    if (code != CURLE_OK) return curl_easy_strerror(code);
    return std::nullopt;
}

std::optional<std::string> CurlTransfer::setMethodAndBody() {
    if (breaksLine(request_.method) || request_.method.find(' ') != std::string::npos || request_.method.empty())
        return "The request method is not valid";
    CURLcode code = CURLE_OK;
    if (request_.method == "GET" && request_.body.empty()) {
        code = curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    } else if (request_.method == "HEAD") {
        code = curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else {
        code = curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
        if (code == CURLE_OK) code = curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.body.data());
        if (code == CURLE_OK && request_.method != "POST")
            code = curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
    }
    if (code != CURLE_OK) return curl_easy_strerror(code);
    return std::nullopt;
}

std::optional<std::string> CurlTransfer::setHeaders() {
    bool callerSetExpect = false;
    for (const auto& [name, value] : request_.headers) {
        if (name.empty() || breaksLine(name) || breaksLine(value) || name.find(':') != std::string::npos)
            return "The request header \"" + (breaksLine(name) ? std::string("?") : name) + "\" is not valid";
        callerSetExpect = callerSetExpect || sameTextIgnoringCase(name, "Expect");
        // curl drops a header written "Name:" with nothing after it; "Name;" is how it sends an empty one.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* extended = curl_slist_append(headerList_, line.c_str());
        if (extended == nullptr) return "The request headers could not be stored";
        headerList_ = extended;
    }
    // A body of some size would otherwise wait for "100 Continue", which many servers never send.
    if (!callerSetExpect) {
        curl_slist* extended = curl_slist_append(headerList_, "Expect:");
        if (extended == nullptr) return "The request headers could not be stored";
        headerList_ = extended;
    }
    return std::nullopt;
}

size_t CurlTransfer::onBody(char* data, size_t size, size_t count, void* self) {
    static_cast<CurlTransfer*>(self)->response_.body.append(data, size * count);
    return size * count;
}

size_t CurlTransfer::onHeader(char* data, size_t size, size_t count, void* self) {
    auto& response = static_cast<CurlTransfer*>(self)->response_;
    const std::string_view line = trimmed(std::string_view(data, size * count));
    // Each status line starts a new answer (an interim "100 Continue" or a redirect that is followed):
    // only the last one's headers and body belong to the response.
    if (line.starts_with("HTTP/")) {
        response.headers.clear();
        response.body.clear();
        return size * count;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0)
        response.headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                      std::string(trimmed(line.substr(colon + 1))));
    return size * count;
}

void CurlTransfer::perform() {
    if (auto problem = prepare()) {
        fail(*problem);
        return;
    }
    complete(curl_easy_perform(easy_));
}

void CurlTransfer::complete(CURLcode result) {
    if (result != CURLE_OK) {
        fail(errorBuffer_[0] != '\0' ? std::string(errorBuffer_) : std::string(curl_easy_strerror(result)));
        return;
    }
    long status = 0;
    char* effectiveUrl = nullptr;
    char* redirectUrl = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effectiveUrl);
    curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &redirectUrl);
    // The servers answer a request that carries credentials themselves. Another server's answer (a token, a
    // signature) must never pass for theirs, nor may a plain-text one: such a request follows no redirect, and
    // an answer that points elsewhere fails it.
    if (redirectUrl != nullptr && carriesCredentials(request_)) {
        fail("The server answered a request that carries credentials with a redirect, which it does not follow");
        return;
    }
    response_.statusCode = status;
    response_.url = effectiveUrl != nullptr ? effectiveUrl : request_.url;
    deliver(std::move(response_), std::nullopt);
}

void CurlTransfer::fail(const std::string& description) {
    deliver(std::nullopt, HttpError{description});
}

void CurlTransfer::deliver(std::optional<HttpResponse> response, std::optional<HttpError> error) {
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (!completion) return;
    // The session's thread serves every request of the process: one caller's fault must not end it.
    try {
        completion(std::move(response), std::move(error));
    } catch (...) {
    }
}
