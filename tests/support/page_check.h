// Checks that a response is one whole page of ours, whatever input made it:
// the oracle of the hostile-input tests and the fuzz targets.
#pragma once

#include <string>
#include <string_view>

// Empty when the response is sound: the CGI header, then one document
// that ends with the page foot, no NUL byte, only the tags and attributes the
// page templates use, every quoted value closed inside its tag, and no raw
// & < > " in text or values (only &amp; &lt; &gt; &quot;). Otherwise the first
// thing found wrong, with the bytes around it.
std::string page_fault(std::string_view response);

// The page's name from its title ("Read", "Error", ...), or "Menu" for the
// main and command menu pages, which carry the bare title; empty when none.
std::string page_name(std::string_view response);
