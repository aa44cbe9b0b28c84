/*
 * Tests NetworkUtils::isConnectedToNetwork in two ways. The parameterized suite builds a routing
 * table from a header line plus tab-separated rows and passes a lambda that gives every interface
 * the case's interfaceUp value. This checks the answer without depending on the machine. The last
 * test runs a probe tool inside fresh network namespaces through unshare and compares what it
 * prints.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "core/NetworkUtils.h"
#include "support/ChildProcess.h"

namespace {

// Every table starts with this header, so the "no routes at all" case checks that a table holding
// only the header reads as not connected.
const char* header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// name only documents a case; the generated test names come from the index at the end of
// INSTANTIATE_TEST_SUITE_P, because these names contain spaces and punctuation that gtest does not
// accept in parameter names.
struct RouteCase {
    const char* name;
    std::string routes;
    bool interfaceUp;
    bool expected;
};

class NetworkUtilsRoutes : public testing::TestWithParam<RouteCase> {};

TEST_P(NetworkUtilsRoutes, ConnectedMeansAnUpDefaultRouteOverAnInterfaceThatIsUp) {
    std::istringstream table(header + GetParam().routes);
    bool up = GetParam().interfaceUp;
    // The lambda ignores the interface name it is given, so every interface the parser asks about
    // gets the same answer.
    EXPECT_EQ(NetworkUtils::isConnectedToNetwork(table, [up](const std::string&) { return up; }),
              GetParam().expected);
}

// defaultRoute and defaultRouteDown differ only in the Flags column, so the third case depends on
// the parser reading that column.
const std::string defaultRoute = "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
const std::string defaultRouteDown = "eth0\t00000000\t0100A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n";
// Unlike the two rows above, this row has a nonzero destination and mask, so it is not a default
// route even though its interface is up.
const std::string subnetRoute = "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";

// In the last case the garbage line comes first, so the expected true shows that an unreadable
// line is skipped rather than ending the parse.
INSTANTIATE_TEST_SUITE_P(
    Tables, NetworkUtilsRoutes,
    testing::Values(RouteCase{"default route, interface up", defaultRoute, true, true},
                    RouteCase{"default route, interface down: a connection would be required", defaultRoute,
                              false, false},
                    RouteCase{"default route not marked up", defaultRouteDown, true, false},
                    RouteCase{"only a local subnet", subnetRoute, true, false},
                    RouteCase{"no routes at all", "", true, false},
                    RouteCase{"a malformed line is skipped", "garbage\n" + defaultRoute, true, true}),
    [](const testing::TestParamInfo<RouteCase>& info) { return "case" + std::to_string(info.index); });

// A fresh network namespace has nothing but a loopback interface that is down: the machine's own routes
// must not leak into the answer, and giving it a default route over an up interface turns it true.
TEST(NetworkUtils, AnswersForTheRealRoutingTableOfANetworkNamespace) {
    auto probe = std::string(TEST_TOOLS_DIR) + "/network_probe";
    // This checks that unshare -n can run at all here, since it may lack the needed privileges,
    // and skips the test instead of failing it.
    if (runChild("/usr/bin/unshare", {"-n", "true"}).exitCode != 0) GTEST_SKIP() << "no network namespaces here";

    EXPECT_EQ(runChild("/usr/bin/unshare", {"-n", probe}).output, "false\n");
    // The && chain runs the probe only if both ip commands succeed; otherwise the output has no
    // "true" line and the expectation fails.
    auto connected = runChild("/usr/bin/unshare",
                              {"-n", "/bin/sh", "-c", "ip link set lo up && ip route add default dev lo && " + probe});
    EXPECT_EQ(connected.output, "true\n");
}

}  // namespace
