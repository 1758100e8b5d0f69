// Placeholder until the line editor lands.
#include "console/line_input.h"

namespace dialfrag {

Text input_text(std::string_view, InputOptions) { return Text(); }
bool parse_line_value(std::string_view line, Text& value) {
  value = Text(line);
  return true;
}

}  // namespace dialfrag
