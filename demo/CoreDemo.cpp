// Shows the shared core at work without a screen: "store <token>" keeps a token in the group's defaults,
// "show" reads it back (as the plug-in would, from another process), logs a line and tells where the
// diagnostic file is and whether the network is reachable.
#include <iostream>
#include <string>

#include "core/ApiRoutes.h"
#include "core/AppConstants.h"
#include "core/AppLogger.h"
#include "core/NetworkUtils.h"
#include "core/OauthTokenManager.h"
#include "platform/Deployment.h"
#include "platform/LogDispatcher.h"

namespace {

void show() {
    std::string token = OauthTokenManager::shared().getOauthToken();
    std::cout << "server set: " << AppConstants::rawValue(AppConstants::domain()) << "\n"
              << "signature address (professional): " << AppConstants::profesionalDomain() << ApiRoutes::signature
              << "\n"
              << "stored token: " << (token.empty() ? "none" : std::to_string(token.size()) + " characters") << "\n"
              << "network reachable: " << (NetworkUtils::isConnectedToNetwork() ? "yes" : "no") << "\n";
    logMessage("token read back, " + std::to_string(token.size()) + " characters", __FILE__, __LINE__, "show()");
    LogDispatcher::shared().flush();
    std::cout << "diagnostic file: " << AppLogger::shared().fileLogger->getLogFilePath().string() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "show";
    try {
        if (command == "store" && argc > 2) {
            OauthTokenManager::shared().saveOauthToken(argv[2]);
            logMessage("token stored", __FILE__, __LINE__, "store(_:)");
        } else if (command == "show") {
            show();
        } else {
            std::cerr << "usage: vantreo-core-demo store <token> | show" << std::endl;
            return 2;
        }
    } catch (const DeploymentError& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
    return 0;
}
