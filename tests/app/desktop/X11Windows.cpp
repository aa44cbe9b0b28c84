/*
 * Answers questions about one X display by running xwininfo and xdotool with DISPLAY set to it and
 * parsing their text output. query turns a failed tool into empty text, so callers see a failure
 * as no windows or no panel. Window lists come from a tree print filtered by WM_CLASS instance,
 * and each id found is then described by info(), which drops windows that vanished in between.
 */
#include "X11Windows.h"

#include <regex>
#include <sstream>

#include "BackgroundProcess.h"

namespace {

constexpr auto kQueryTimeout = std::chrono::seconds(10);

// Gives 0 when the label is absent. stoi skips the spaces after the label, so "Width: 22" gives
// 22.
int intAfter(const std::string& text, const std::string& label) {
    const auto at = text.find(label);
    if (at == std::string::npos) return 0;
    return std::stoi(text.substr(at + label.size()));
}

}  // namespace

X11Windows::X11Windows(std::string display) : display_(std::move(display)) {}

std::string X11Windows::query(const std::string& program, const std::vector<std::string>& arguments) const {
    const auto result = BackgroundProcess::run(program, arguments, kQueryTimeout, {{"DISPLAY", display_}});
    return result.exitCode == 0 ? result.output : std::string();
}

std::optional<WindowInfo> X11Windows::info(const std::string& id) const {
    const std::string text = query("xwininfo", {"-id", id});
    // Without "Map State:" the window is gone, or xwininfo failed and query returned empty text.
    if (text.find("Map State:") == std::string::npos) return std::nullopt;
    WindowInfo window;
    window.id = id;
    window.x = intAfter(text, "Absolute upper-left X:");
    window.y = intAfter(text, "Absolute upper-left Y:");
    window.width = intAfter(text, "Width:");
    window.height = intAfter(text, "Height:");
    window.viewable = text.find("Map State: IsViewable") != std::string::npos;
    return window;
}

// Lines of xwininfo's tree print: `0x40000a "vantreo": ("vantreo" "Vantreo")  22x24+0+0  +1257+1`. The
// first name of WM_CLASS, the instance, is the executable's; the second is the application's name.
std::vector<std::string> X11Windows::windowsOfClass(const std::string& treeText, const std::string& windowClass) const {
    // Group 1 is the hex id and group 2 the first quoted WM_CLASS name. Lines without a quoted
    // class pair never match.
    const std::regex line(R"(^\s*(0x[0-9a-f]+) .*\(\"([^\"]*)\" \"[^\"]*\"\))");
    std::vector<std::string> ids;
    std::istringstream stream(treeText);
    for (std::string text; std::getline(stream, text);) {
        std::smatch match;
        if (std::regex_search(text, match, line) && match[2] == windowClass) ids.push_back(match[1]);
    }
    return ids;
}

std::optional<std::string> X11Windows::trayPanel() const {
    // Only the first id that xdotool prints is used. Empty output means no panel yet.
    std::istringstream ids(query("xdotool", {"search", "--classname", "^panel$"}));
    std::string id;
    if (!(ids >> id)) return std::nullopt;
    return id;
}

std::vector<WindowInfo> X11Windows::trayIcons(const std::string& windowClass) const {
    const auto panel = trayPanel();
    if (!panel) return {};
    std::vector<WindowInfo> icons;
    // -tree lists every descendant of the panel, so icons nested inside trayer's own child windows
    // are found too.
    for (const auto& id : windowsOfClass(query("xwininfo", {"-id", *panel, "-tree"}), windowClass)) {
        if (auto window = info(id)) icons.push_back(*window);
    }
    return icons;
}

std::vector<WindowInfo> X11Windows::visibleTopLevels(const std::string& windowClass) const {
    std::vector<WindowInfo> windows;
    // -children lists only the root's direct children, which are the top-level windows.
    for (const auto& id : windowsOfClass(query("xwininfo", {"-root", "-children"}), windowClass)) {
        if (auto window = info(id); window && window->viewable) windows.push_back(*window);
    }
    return windows;
}
