// Line input: a one-line editor at the print position, then the parse of the
// typed line into one text value, with "Redo from start" for a line that does
// not parse.
#pragma once

#include <string_view>

#include "console/console.h"
#include "text/text.h"

namespace dialfrag {

struct InputOptions {
  bool question_mark = false;  // "? " after the prompt
  bool line_end = true;        // a line end after Enter
};

Text input_text(Console& console, std::string_view prompt, InputOptions options = {});

// The parse of one typed line; false when it must be typed again.
bool parse_line_value(std::string_view line, Text& value);

}  // namespace dialfrag
