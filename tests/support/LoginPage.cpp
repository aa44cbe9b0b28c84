/*
 * Builds the login page as one string. Every name, value, notice and the form action pass through
 * htmlEscape, so HtmlForm, which unescapes values, reads back the same text that was given here.
 */
#include "support/LoginPage.h"

namespace {

std::string input(const std::string& type, const std::string& name, const std::string& value) {
    return "      <input type=\"" + type + "\" name=\"" + htmlEscape(name) + "\" value=\"" + htmlEscape(value) +
           "\">\n";
}

std::string hiddenFields(const AuthorizeRequest& request) {
    std::string fields;
    // Each field of the request is carried as a hidden input, so the post brings the authorization
    // request back along with the credentials.
    for (const auto& [name, value] : request.fields()) fields += input("hidden", name, value);
    return fields;
}

std::string noticeParagraph(const std::string& notice) {
    return notice.empty() ? std::string() : "    <p class=\"notice\">" + htmlEscape(notice) + "</p>\n";
}

}  // namespace

// The username is prefilled with the login hint and the password starts empty.
std::string renderLoginPage(const AuthorizeRequest& request, const std::string& formAction, const std::string& notice) {
    return "<!DOCTYPE html>\n<html>\n  <head><meta charset=\"utf-8\"><title>Kalvor - Acceso</title></head>\n"
           "  <body>\n    <h1>Acceso</h1>\n" +
           noticeParagraph(notice) + "    <p>acr_values: <span id=\"acr_values\">" + htmlEscape(request.acrValues) +
           "</span></p>\n    <p>login_hint: <span id=\"login_hint\">" + htmlEscape(request.loginHint) +
           "</span></p>\n    <form id=\"login\" method=\"post\" action=\"" + htmlEscape(formAction) + "\">\n" +
           hiddenFields(request) + input("text", "username", request.loginHint) + input("password", "password", "") +
           "      <button type=\"submit\">Entrar</button>\n    </form>\n  </body>\n</html>\n";
}
