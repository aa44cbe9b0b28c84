#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::seconds timeout{60};
    // The answer carries what a redirect leads to unless this is false. A request with an Authorization header
    // follows no redirect whatever this says: an answer that redirects it is an error.
    bool followRedirects = true;
};

struct HttpResponse {
    long statusCode = 0;
    std::string url;                       // the address that answered, after redirects
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::string> header(const std::string& name) const;  // case-insensitive
};

struct HttpError {
    std::string description;
};

// One HTTP session per process. Asynchronous requests run on the session's own thread; waited-for ones on
// the caller's thread, each thread with a handle it keeps. Either way connections are kept and reused across
// requests, and server certificates are verified (system trust store, or SSL_CERT_FILE).
class HttpSession {
public:
    using Completion = std::function<void(std::optional<HttpResponse>, std::optional<HttpError>)>;

    static HttpSession& shared();

    // Starts the request and returns at once; the completion runs once on the session's thread.
    void dataTask(HttpRequest request, Completion completion);
    // Runs the request on the calling thread and returns at its end (the request's own time-out bounds it).
    // Any thread may call it, the session's own included, and many threads at once.
    std::pair<std::optional<HttpResponse>, std::optional<HttpError>> send(HttpRequest request);

    // At the end of the process (run by exit() too): ends the session's thread, waiting a bounded time for a
    // completion in progress, so that asynchronous requests under way or made later fail as closed; closes the
    // kept handles that no thread holds. Threads that send with their own handles go on doing so.
    void close();

    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

private:
    HttpSession();
    ~HttpSession();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
