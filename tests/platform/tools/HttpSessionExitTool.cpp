// Leaves a request under way and returns from main(): the process must end at once, and the request's
// completion must hear that the session closed.
#include <cstdio>

#include "platform/HttpSession.h"

namespace {
HttpRequest get(const char* url) {
    HttpRequest request;
    request.url = url;
    return request;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: HttpSessionExitTool <quick url> <held url>\n");
        return 2;
    }
    auto [warmUp, warmUpError] = HttpSession::shared().send(get(argv[1]));
    if (!warmUp) {
        std::printf("warm-up failed: %s\n", warmUpError ? warmUpError->description.c_str() : "");
        return 1;
    }
    HttpSession::shared().dataTask(
        get(argv[2]), [](std::optional<HttpResponse> response, std::optional<HttpError> error) {
            std::printf("completed: %s\n", response ? "response" : error->description.c_str());
            std::fflush(stdout);
        });
    return 0;
}
