#pragma once

#include <curl/curl.h>

#include <array>
#include <mutex>

// What the kept easy handles of the process share: TLS sessions, so that a handle that opens its first
// connection to a server resumes the session another handle made rather than going through a full handshake,
// and resolved names. Each kind of data has a lock of its own, as libcurl asks for.
class CurlShare {
public:
    CurlShare();
    ~CurlShare();
    CurlShare(const CurlShare&) = delete;
    CurlShare& operator=(const CurlShare&) = delete;

    // Null when libcurl could not make it: each handle then keeps its own sessions and names.
    CURLSH* handle() const { return share_; }

private:
    static void lock(CURL* easy, curl_lock_data data, curl_lock_access access, void* self);
    static void unlock(CURL* easy, curl_lock_data data, void* self);

    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    CURLSH* share_ = nullptr;
};
