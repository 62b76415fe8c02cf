#pragma once

#include <string>

namespace tavolen::app::import {

// Rewrites every reference-style image of a Markdown document whose label
// has a definition with a "data:", "http://" or "https://" address
// (![alt][label], ![alt][] and ![alt]) into an inline image
// ![alt](address), and removes the definition lines that were used. A
// document that is not UTF-8, or in which nothing resolves, comes back as
// it was.
std::string inline_markdown_reference_images(std::string document);

}  // namespace tavolen::app::import
