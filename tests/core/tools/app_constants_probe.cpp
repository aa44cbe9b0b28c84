// Prints the server-set decision and what follows from it, as this program's own bundle makes it.
#include <iostream>

#include "core/AppConstants.h"
#include "platform/Deployment.h"

int main() {
    try {
        std::cout << "domain=" << AppConstants::rawValue(AppConstants::domain()) << "\n"
                  << "profesional=" << AppConstants::profesionalDomain() << "\n"
                  << "ciudadano=" << AppConstants::ciudadanoDomain() << "\n"
                  << "secret=" << AppConstants::oauthConsumerSecret() << "\n"
                  << "papertrail=" << AppConstants::papertrailLogsEnabled() << "\n";
    } catch (const DeploymentError& error) {
        std::cout << error.what() << "\n";
        return 1;
    }
}
