// The memory the application holds, with the processes of its web engine: the proportional set size (PSS,
// each shared page counted in part) of this process and of every process it started, at three moments of
// one run: idle on the welcome screen, with the login page loaded, and a minute after a login. The screens
// are the application's own, built as its start-up builds them; the login goes to the deployment's server.
//
//   MemoryBench <citizen|profesional> <user>      the password is read from standard input
//
// Prints one line per moment: the PSS (and its anonymous part, which other programs mapping the same
// libraries do not change) and the RSS (shared pages counted whole) in MiB, the number of processes and how many of them render pages.
// bench/app/memory.sh sets up the fake authority server and a virtual desktop around it.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <unistd.h>

#include <QWebEnginePage>
#include <QWebEngineView>

#include "LoginSteps.h"
#include "ScreenHarness.h"
#include "WelcomeVC.h"

namespace {

using namespace std::chrono_literals;

using LoginSteps::kPageTimeout;
using LoginSteps::kScreenTimeout;
// Long enough for what starts with a screen (layout, a page's scripts, a renderer that ends) to be over.
constexpr auto kIdle = 5s;
constexpr auto kAfterLogin = 60s;

std::map<pid_t, pid_t> parents() {
    std::map<pid_t, pid_t> parent;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        // "pid (command) state ppid ...": the command may hold spaces and parentheses.
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        if (rest >> state >> ppid) parent[std::stoi(name)] = ppid;
    }
    return parent;
}

std::set<pid_t> thisProcessAndItsDescendants() {
    const auto parent = parents();
    std::set<pid_t> family{getpid()};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, ppid] : parent)
            if (family.contains(ppid) && family.insert(pid).second) grew = true;
    }
    return family;
}

// A value of /proc/<pid>/smaps_rollup, in KiB ("Pss:", "Pss_Anon:", "Rss:").
long rollupKiB(pid_t pid, const std::string& field) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string key; rollup >> key;) {
        long value = 0;
        if (key == field && rollup >> value) return value;
        rollup.ignore(1 << 20, '\n');
    }
    return 0;
}

bool isRenderer(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
    const std::string commandLine((std::istreambuf_iterator<char>(file)), {});
    return commandLine.find("--type=renderer") != std::string::npos;
}

void report(const std::string& moment) {
    const auto family = thisProcessAndItsDescendants();
    long pss = 0;
    long anonymous = 0;
    long rss = 0;
    std::size_t renderers = 0;
    for (const pid_t pid : family) {
        pss += rollupKiB(pid, "Pss:");
        anonymous += rollupKiB(pid, "Pss_Anon:");
        rss += rollupKiB(pid, "Rss:");
        if (isRenderer(pid)) ++renderers;
    }
    std::printf("%-28s %6.1f MiB PSS (%6.1f anonymous), %6.1f MiB RSS in %zu process(es), %zu of them renderers\n",
                moment.c_str(), pss / 1024.0, anonymous / 1024.0, rss / 1024.0, family.size(), renderers);
    std::fflush(stdout);
}

int fail(const std::string& message) {
    std::cerr << "MemoryBench: " << message << std::endl;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::string(argv[1]) != "citizen" && std::string(argv[1]) != "profesional")) {
        std::cerr << "usage: MemoryBench <citizen|profesional> <user> < password" << std::endl;
        return 2;
    }
    const KalvorUserType userType = std::string(argv[1]) == "citizen" ? KalvorUserType::citizen : KalvorUserType::profesional;
    const std::string user = argv[2];
    std::string password;
    std::getline(std::cin, password);

    ScreenHarness harness(argc, argv);
    auto& navigation = harness.statusItemManager();
    if (!harness.waitFor([&] { return std::dynamic_pointer_cast<Vantreo::WelcomeVC>(navigation.viewController) != nullptr; },
                         kScreenTimeout))
        return fail("the welcome screen did not open by itself");
    harness.settle(kIdle);
    report("idle on the welcome screen");

    if (!LoginSteps::openLogin(navigation, userType)) return fail("the main screen did not open the login screen");
    auto* view = navigation.viewController->findChild<QWebEngineView*>();
    std::string lastPage;
    if (!view || !harness.waitForElement(view, LoginSteps::kLoginForm, kPageTimeout, lastPage))
        return fail("the login page did not load; last page: " + lastPage);
    harness.settle(kIdle);
    report("with the login page loaded");

    if (!LoginSteps::logIn(harness, navigation, view, user, password)) return fail("the login did not reach the main screen with a stored certificate");
    harness.settle(kAfterLogin);
    report("a minute after the login");
    return 0;
}
