#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/FormEncoding.h"

// The first form of a page, read with a few patterns rather than an HTML engine: enough for simple login
// pages such as the fake authority's. Inputs with a name are taken in page order (checkboxes and radio
// buttons only when checked; buttons never), with their values unescaped.
struct HtmlForm {
    std::string method = "GET";  // upper case
    std::string action;          // as written, unescaped; empty means the page's own address
    FormFields fields;

    static std::optional<HtmlForm> first(std::string_view html);
    // Gives the named fields these values (the first field of each name) and adds the ones the form lacks.
    void fill(const FormFields& values);
};
