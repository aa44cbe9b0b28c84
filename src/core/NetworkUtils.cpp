#include "core/NetworkUtils.h"

#include <fstream>
#include <sstream>

#include <net/if.h>
#include <net/route.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

// The reachability test of the zero address asks about the default route. Read against the kernel:
//  - "reachable": an IPv4 default route (destination and mask 0.0.0.0) that is marked up exists;
//  - "connection required": that route's interface is not up and running, so traffic would first need
//    the link brought up.
// Connected means reachable without a connection being required, through any default route.

namespace {

bool interfaceIsUpAndRunning(const std::string& name) {
    int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    bool up = ioctl(probe, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP) &&
              (request.ifr_flags & IFF_RUNNING);
    close(probe);
    return up;
}

struct Route {
    std::string interface;
    unsigned long destination = 1;
    unsigned long flags = 0;
    unsigned long mask = 1;
};

bool parseRoute(const std::string& line, Route& route) {
    std::istringstream fields(line);
    std::string gateway;
    std::string refCount;
    std::string use;
    std::string metric;
    fields >> route.interface >> std::hex >> route.destination >> gateway >> route.flags >> refCount >> use >>
        metric >> route.mask;
    return !fields.fail();
}

}  // namespace

bool NetworkUtils::isConnectedToNetwork() {
    std::ifstream routeTable("/proc/net/route");
    if (!routeTable) return false;
    return isConnectedToNetwork(routeTable, interfaceIsUpAndRunning);
}

bool NetworkUtils::isConnectedToNetwork(std::istream& routeTable,
                                        const std::function<bool(const std::string&)>& interfaceIsUp) {
    std::string line;
    std::getline(routeTable, line);  // the column names
    while (std::getline(routeTable, line)) {
        Route route;
        if (!parseRoute(line, route)) continue;
        bool isDefault = route.destination == 0 && route.mask == 0;
        bool reachable = isDefault && (route.flags & RTF_UP);
        if (reachable && interfaceIsUp(route.interface)) return true;
    }
    return false;
}
