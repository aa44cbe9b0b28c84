/*
 * Pairs an asynchronous HTTP answer with a text completion. Whichever of finish and responseString
 * comes second does the delivery, under the mutex. The outcome is turned into text or an error,
 * and the completion is posted to the main run loop after the lock is released. The session's
 * callback holds the handle until the answer arrives.
 */
#include "DataRequest.h"

#include <utility>

#include "platform/RunLoop.h"
#include "platform/Utf8.h"

namespace Vantreo {

namespace {

bool isSuccessStatus(long status) { return status >= 200 && status < 300; }

bool allowsEmptyBody(long status, const std::string& method) {
    return status == 204 || status == 205 || method == "HEAD";
}

std::string latin1ToUtf8(const std::string& bytes) {
    std::string text;
    // Each byte becomes at most two UTF-8 bytes, so twice the input length is always enough.
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x80) {
            text += byte;
        } else {
            // Latin 1 code points 0x80 to 0xFF take two bytes: 0xE9 gives 0xC3 (0xC0 | 3) and then
            // 0xA9 (0x80 | 0x29).
            text += static_cast<char>(0xC0 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return text;
}

}  // namespace

DataRequest::DataRequest(std::string method) : method_(std::move(method)) {}

std::shared_ptr<DataRequest> DataRequest::start(HttpRequest request) {
    std::shared_ptr<DataRequest> handle(new DataRequest(request.method));
    // The session holds the handle until the answer is in, so that it lives on after its caller lets go.
    HttpSession::shared().dataTask(std::move(request),
                                   [handle](std::optional<HttpResponse> response, std::optional<HttpError> error) {
                                       handle->finish({std::move(response), std::move(error)});
                                   });
    return handle;
}

DataRequest& DataRequest::validate() {
    std::lock_guard lock(mutex_);
    validates_ = true;
    return *this;
}

void DataRequest::responseString(StringCompletion completion) {
    std::unique_lock lock(mutex_);
    // Later completions are dropped, even while the first one has not yet run.
    if (completionGiven_) return;
    completionGiven_ = true;
    completion_ = std::move(completion);
    deliverWhenReady(std::move(lock));
}

void DataRequest::finish(Outcome outcome) {
    std::unique_lock lock(mutex_);
    outcome_ = std::move(outcome);
    deliverWhenReady(std::move(lock));
}

void DataRequest::deliverWhenReady(std::unique_lock<std::mutex> lock) {
    // Returns until both the outcome and a completion are present, so the caller that supplies the
    // second one delivers.
    if (!outcome_ || !completion_) return;
    auto [text, error] = stringResult(*outcome_, validates_);
    // Moving the completion out and clearing it makes any later finish call deliver nothing.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    // Released before posting, so the post and whatever it triggers never run while the mutex is
    // held.
    lock.unlock();
    RunLoop::main().post([completion = std::move(completion), text = std::move(text), error = std::move(error)] {
        completion(text, error);
    });
}

std::pair<std::optional<std::string>, std::optional<DataRequest::Error>> DataRequest::stringResult(
    const Outcome& outcome, bool validates) const {
    if (!outcome.response) {
        // A missing response is reported as a session failure with status 0, whatever the error
        // holds.
        const std::string reason = outcome.error ? outcome.error->description : std::string("no answer");
        return {std::nullopt, Error{Error::Kind::sessionTaskFailed, 0, "The request failed with error: " + reason}};
    }
    const HttpResponse& response = *outcome.response;
    if (validates && !isSuccessStatus(response.statusCode)) {
        return {std::nullopt, Error{Error::Kind::responseValidationFailed, response.statusCode,
                                    "Response status code was unacceptable: " + std::to_string(response.statusCode) + "."}};
    }
    // Validation is checked first, so a refused status wins over an empty body; without
    // validate(), a 404 with an empty body ends in the serialization error.
    if (response.body.empty()) {
        if (allowsEmptyBody(response.statusCode, method_)) return {std::string(), std::nullopt};
        return {std::nullopt, Error{Error::Kind::responseSerializationFailed, response.statusCode,
                                    "Response could not be serialized, input data was nil or zero length."}};
    }
    if (isValidUtf8(response.body)) return {response.body, std::nullopt};
    return {latin1ToUtf8(response.body), std::nullopt};
}

}  // namespace Vantreo
