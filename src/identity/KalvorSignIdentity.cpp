/*
 * Renders a signing identity for log lines, each field quoted as JSON and the labels as a
 * bracketed list.
 */
#include "identity/KalvorSignIdentity.h"

#include "identity/QuotedText.h"

namespace {

std::string labelsText(const std::vector<std::string>& labels) {
    std::string text = "[";
    // A size above one means a label is already in, so a comma goes first.
    for (const auto& label : labels) text += (text.size() > 1 ? ", " : "") + quotedText(label);
    return text + "]";
}

}  // namespace

std::string KalvorSignIdentity::description() const {
    return "KalvorSignIdentity(selfUrl: " + quotedText(selfUrl) + ", id: " + quotedText(id) +
           ", type: " + quotedText(type) + ", labels: " + labelsText(labels) + ")";
}
