/*
 * Builds the libcurl share with a mutex per kind of data as its lock callbacks; when any setup
 * step fails, the share is cleaned up and left null rather than half set up.
 */
#include "platform/CurlShare.h"

CurlShare::CurlShare() : share_(curl_share_init()) {
    if (share_ == nullptr) return;
    CURLSHcode code = curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
    if (code == CURLSHE_OK) code = curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
    // The callbacks reach this object's locks through this pointer, so the object must outlive
    // every handle using the share.
    if (code == CURLSHE_OK) code = curl_share_setopt(share_, CURLSHOPT_USERDATA, static_cast<void*>(this));
    if (code == CURLSHE_OK) code = curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    if (code == CURLSHE_OK) code = curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    if (code == CURLSHE_OK) return;
    curl_share_cleanup(share_);
    share_ = nullptr;
}

CurlShare::~CurlShare() {
    if (share_ != nullptr) curl_share_cleanup(share_);
}

void CurlShare::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    // Shared and exclusive access both take the same exclusive mutex.
    static_cast<CurlShare*>(self)->locks_[data].lock();
}

void CurlShare::unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlShare*>(self)->locks_[data].unlock();
}
