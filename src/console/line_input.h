// Line input: a one-line editor at the print position, then the parse of the
// typed line into one text value, with "Redo from start" for a line that does
// not parse.
#pragma once

#include <string_view>

#include "console/console.h"
#include "text/text.h"

namespace dialfrag {

// The prompt, the editor until Enter, and the line end; again after "Redo
// from start" until the line parses.
Text input_text(Console& console, std::string_view prompt);

// The parse of one typed line; false when it must be typed again.
bool parse_line_value(std::string_view line, Text& value);

}  // namespace dialfrag
