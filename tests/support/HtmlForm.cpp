/*
 * Reads the first form of a page with regular expressions. The form pattern captures the tag's
 * attribute text and its body up to the first closing tag. The input pattern finds each input tag
 * in that body, and attribute() pulls one attribute out of a tag's attribute text. Only input tags
 * are read.
 */
#include "support/HtmlForm.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace {

const std::regex kForm(R"(<form\b([^>]*)>([\s\S]*?)</form\s*>)", std::regex::icase);
const std::regex kInput(R"(<input\b([^>]*)>)", std::regex::icase);

std::string lowercase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The attribute's value in a tag's attribute text: quoted with either quote or bare; "" for a bare flag.
std::optional<std::string> attribute(const std::string& attributes, const std::string& name) {
    // The name goes into the pattern as written, so it must hold no regex characters; requiring a
    // blank or the start before it, and a blank, '/' or the end after it, keeps "name" from
    // matching inside "data-name" or "named".
    const std::regex pattern("(?:^|\\s)" + name + R"re((?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))?(?=\s|/|$))re",
                             std::regex::icase);
    std::smatch match;
    if (!std::regex_search(attributes, match, pattern)) return std::nullopt;
    for (int group = 1; group <= 3; ++group) {
        if (match[group].matched) return htmlUnescape(match[group].str());
    }
    // A bare flag such as checked matches with none of the three groups set and reads as an empty
    // value.
    return std::string();
}

bool isSubmitted(const std::string& attributes) {
    // An input without a type counts as text and is submitted.
    const std::string type = lowercase(attribute(attributes, "type").value_or("text"));
    if (type == "submit" || type == "button" || type == "reset" || type == "image" || type == "file") return false;
    if (type == "checkbox" || type == "radio") return attribute(attributes, "checked").has_value();
    return true;
}

FormFields inputsOf(const std::string& body) {
    FormFields fields;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), kInput); it != std::sregex_iterator(); ++it) {
        const std::string attributes = (*it)[1].str();
        const auto name = attribute(attributes, "name");
        if (!name || name->empty() || !isSubmitted(attributes)) continue;
        fields.emplace_back(*name, attribute(attributes, "value").value_or(""));
    }
    return fields;
}

}  // namespace

std::optional<HtmlForm> HtmlForm::first(std::string_view html) {
    const std::string page(html);
    std::smatch match;
    if (!std::regex_search(page, match, kForm)) return std::nullopt;
    const std::string attributes = match[1].str();
    HtmlForm form;
    std::string method = attribute(attributes, "method").value_or("get");
    std::transform(method.begin(), method.end(), method.begin(), [](unsigned char c) { return std::toupper(c); });
    // Any method other than post, in any case, reads as GET.
    form.method = method == "POST" ? "POST" : "GET";
    form.action = attribute(attributes, "action").value_or("");
    form.fields = inputsOf(match[2].str());
    return form;
}

void HtmlForm::fill(const FormFields& values) {
    for (const auto& [name, value] : values) {
        // Only the first field of a name is changed; later fields of the same name keep their
        // values.
        const auto found =
            std::find_if(fields.begin(), fields.end(), [&](const auto& field) { return field.first == name; });
        if (found == fields.end()) {
            fields.emplace_back(name, value);
        } else {
            found->second = value;
        }
    }
}
