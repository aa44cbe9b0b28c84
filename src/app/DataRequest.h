// The handle of one request started on the shared HTTP session: the answer is kept until it is asked for,
// and handed over once, on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/HttpSession.h"

namespace Vantreo {

class DataRequest : public std::enable_shared_from_this<DataRequest> {
public:
    struct Error {
        enum class Kind {
            sessionTaskFailed,            // no answer: the connection, TLS or time-out failed
            responseValidationFailed,     // an answer whose status validate() refuses
            responseSerializationFailed,  // an empty body where a text was expected
        };
        Kind kind;
        long statusCode = 0;  // 0 when no answer came
        std::string description;
    };
    using StringCompletion = std::function<void(std::optional<std::string> text, std::optional<Error> error)>;

    // Hands the request to the shared HTTP session, which sends it on its own.
    static std::shared_ptr<DataRequest> start(HttpRequest request);

    // From now on an answer whose status is not 2xx is delivered as an error.
    DataRequest& validate();
    // The answer's body as text, or why there is none. An empty body is an error unless the status is 204 or
    // 205 or the method HEAD; the bytes are read as UTF-8 when they are UTF-8 and as ISO Latin 1 otherwise.
    // The completion runs once, on the main run loop; only the first completion given is used.
    void responseString(StringCompletion completion);

private:
    struct Outcome {
        std::optional<HttpResponse> response;
        std::optional<HttpError> error;
    };

    explicit DataRequest(std::string method);
    void finish(Outcome outcome);
    void deliverWhenReady(std::unique_lock<std::mutex> lock);
    std::pair<std::optional<std::string>, std::optional<Error>> stringResult(const Outcome& outcome, bool validates) const;

    const std::string method_;
    std::mutex mutex_;
    bool validates_ = false;
    bool completionGiven_ = false;
    std::optional<Outcome> outcome_;
    StringCompletion completion_;
};

}  // namespace Vantreo
