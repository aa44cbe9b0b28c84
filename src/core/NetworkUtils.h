#pragma once

#include <functional>
#include <istream>
#include <string>

// Whether the machine can reach the network now, without first bringing a connection up.
class NetworkUtils {
public:
    static bool isConnectedToNetwork();
    // The same decision over a routing table in the kernel's /proc/net/route form and a test of
    // whether an interface is up.
    static bool isConnectedToNetwork(std::istream& routeTable,
                                     const std::function<bool(const std::string&)>& interfaceIsUp);
};
