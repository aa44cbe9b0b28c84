/*
 * Accepts text only when libcurl parses it as a URL with a non-empty host, and keeps the text
 * exactly as given rather than libcurl's normalised form.
 */
#include "platform/URL.h"

#include <curl/curl.h>

std::optional<URL> URL::fromString(const std::string& text) {
    CURLU* handle = curl_url();
    if (handle == nullptr) return std::nullopt;
    const CURLUcode parsed = curl_url_set(handle, CURLUPART_URL, text.c_str(), 0);
    char* host = nullptr;
    const bool hasHost = parsed == CURLUE_OK && curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                         host != nullptr && *host != '\0';
    curl_free(host);
    curl_url_cleanup(handle);
    if (!hasHost) return std::nullopt;
    return URL(text);
}
