/*
 * Turns a Failure's action, target and reason into its three texts, and builds one from a system
 * error code whose message becomes the reason.
 */
#include "outcome/outcome.h"

namespace fanbench {

std::string Failure::detail() const {
    return target.empty() ? reason : target + ": " + reason;
}

std::string Failure::describe() const {
    std::string text = "cannot " + action;
    if (!target.empty()) text += " " + target;
    return text + ": " + reason;
}

std::string Failure::sentence() const {
    std::string text = describe();
    // describe() always starts with "cannot", so this yields "Cannot".
    text[0] = 'C';
    if (text.back() != '.') text += '.';
    return text;
}

Failure Failure::fromCode(std::string action, std::string target, std::error_code code) {
    return {std::move(action), std::move(target), code.message(), code};
}

}  // namespace fanbench
