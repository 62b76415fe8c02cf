#pragma once

// The scripts the agents' browser actions run in a page. Each is one
// immediately invoked function expression whose value (a returned promise
// awaited by the engine) is the action's answer. The pointer scripts first
// draw a cursor dot, and the clicks a ripple, so the user can follow the
// agent. Texts are placed as JSON string literals and "eval"'s code as
// sent; the model's texts are placed last, so a text that holds a
// placeholder's name stays as sent.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/browser_engine.h"

namespace tavolen::app::browser::page_scripts {

// The code runs as a function body and returns its value; a string value
// is cut to 40000 characters; a thrown error becomes {error}.
std::string eval(std::string_view code);
// {text}: the body's innerText, at most 20000 characters.
std::string read();
// {html}: the document element's outerHTML, at most 60000 characters.
std::string read_html();
// {elements: [{ref, tag, type, name}]}: at most 200 visible interactive
// elements, numbered from 1 in "data-tavolen-ref".
std::string snapshot();
// Synthesised pointer events and `clicks` clicks (2 adds dblclick) on the
// element at (x, y); button 2 is the right one (adds contextmenu).
std::string click(double x, double y, std::uint8_t button, int clicks);
std::string click_ref(std::uint64_t ref);
std::string move(double x, double y);
// Scrolls the scrollable element under (x, y), else the window.
std::string scroll(double x, double y, double dx, double dy);
// Presses at the first point, moves through the rest, releases at the last.
std::string draw(const std::vector<DrawPoint>& points, std::uint8_t button);
// Appends to the focused text field.
std::string type(std::string_view text);
// Replaces the value of the element with that ref.
std::string type_ref(std::uint64_t ref, std::string_view text);
// Replaces the content of the element at (x, y) when either is positive,
// else of the focused element.
std::string paste(std::string_view text, double x, double y);
// A key chord ("ctrl+a", "Enter") as synthesised keyboard events.
std::string key(std::string_view spec);

}  // namespace tavolen::app::browser::page_scripts
