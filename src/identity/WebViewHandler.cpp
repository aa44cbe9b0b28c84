/*
 * Sends each URL, with a fixed timeout, to whichever web views the handler was given.
 */
#include "identity/WebViewHandler.h"

#include <utility>

#include "platform/URLRequest.h"

WebViewHandler::WebViewHandler(std::shared_ptr<LoginVC> viewController) : viewController(std::move(viewController)) {}

WebViewHandler::WebViewHandler(std::shared_ptr<WebView> webview) : headLessWebview(std::move(webview)) {}

void WebViewHandler::handle(const std::string& url) {
    const URLRequest request{url, requestTimeout};
    // Both targets are held weakly: a screen that is gone, a screen without a web view, or a
    // released hidden view is skipped without notice.
    if (const auto screen = viewController.lock()) {
        if (const auto webView = screen->webView()) webView->load(request);
    }
    if (const auto webView = headLessWebview.lock()) webView->load(request);
}
