#include "support/console_screen.h"

#include <algorithm>
#include <utility>

#include "support/utf8.h"

namespace dialfrag::test {

ConsoleScreen::ConsoleScreen(int rows, int cols, ConsoleKind kind)
    : rows_(rows), cols_(cols), kind_(std::move(kind)), cells_(static_cast<size_t>(rows * cols)), bottom_(rows - 1) {}

void ConsoleScreen::feed(std::string_view bytes) {
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    switch (state_) {
      case State::escape:
        if (byte == '[') {
          state_ = State::csi;
          params_.clear();
        } else {
          state_ = State::ground;
          unknown_.push_back(std::string("ESC ") + c);
        }
        continue;
      case State::csi:
        if (byte >= 0x40 && byte <= 0x7E) {
          state_ = State::ground;
          sequence(params_, c);
        } else {
          params_.push_back(c);
        }
        continue;
      case State::ground: break;
    }
    if (continuation_ > 0) {
      if ((byte & 0xC0) == 0x80) {
        code_point_ = (code_point_ << 6) | (byte & 0x3F);
        if (--continuation_ == 0) put(code_point_);
        continue;
      }
      continuation_ = 0;
      put(0xFFFD);
    }
    if (byte == 0x1B) {
      state_ = State::escape;
    } else if (byte < 0x20 || byte == 0x7F) {
      control(byte);
    } else if (byte < 0x80) {
      put(byte);
    } else if ((byte & 0xE0) == 0xC0) {
      code_point_ = byte & 0x1F, continuation_ = 1;
    } else if ((byte & 0xF0) == 0xE0) {
      code_point_ = byte & 0x0F, continuation_ = 2;
    } else if ((byte & 0xF8) == 0xF0) {
      code_point_ = byte & 0x07, continuation_ = 3;
    } else {
      put(0xFFFD);
    }
  }
}

void ConsoleScreen::control(uint8_t byte) {
  switch (byte) {
    case '\r':
      col_ = 0;
      wrap_pending_ = false;
      break;
    case '\n':
    case '\v':
    case '\f': line_feed(); break;
    case '\b':
      if (col_ > 0) --col_;
      wrap_pending_ = false;
      break;
    case '\a': break;
    default: unknown_.push_back("control " + std::to_string(byte));
  }
}

void ConsoleScreen::line_feed() {
  if (row_ == bottom_) scroll_up(top_, bottom_, 1);
  else if (row_ < rows_ - 1) ++row_;
  wrap_pending_ = false;
}

void ConsoleScreen::put(uint32_t code_point) {
  if (wrap_pending_ && autowrap_) {
    col_ = 0;
    line_feed();
  }
  wrap_pending_ = false;
  at(row_, col_) = Glyph{code_point, pen_};
  if (col_ < cols_ - 1) {
    ++col_;
  } else if (autowrap_ && kind_.wraps_at_once) {
    col_ = 0;
    line_feed();
  } else {
    wrap_pending_ = autowrap_;
  }
}

void ConsoleScreen::scroll_up(int top, int bottom, int n) {
  n = std::min(n, bottom - top + 1);
  for (int r = top; r <= bottom - n; ++r) std::copy_n(&at(r + n, 0), cols_, &at(r, 0));
  for (int r = bottom - n + 1; r <= bottom; ++r) erase(r, 0, cols_);
}

void ConsoleScreen::scroll_down(int top, int bottom, int n) {
  n = std::min(n, bottom - top + 1);
  for (int r = bottom; r >= top + n; --r) std::copy_n(&at(r - n, 0), cols_, &at(r, 0));
  for (int r = top; r < top + n; ++r) erase(r, 0, cols_);
}

// Erased cells take the pen's colours, bold and blink off (the console has
// background colour erase).
void ConsoleScreen::erase(int row, int from, int to) {
  Pen blank{pen_.fg, pen_.bg, false, false, false};
  for (int c = std::max(from, 0); c < std::min(to, cols_); ++c) at(row, c) = Glyph{' ', blank};
}

void ConsoleScreen::sequence(std::string_view params, char final_byte) {
  char prefix = 0;
  if (!params.empty() && (params[0] == '?' || params[0] == '>' || params[0] == '<' || params[0] == '=')) {
    prefix = params[0];
    params.remove_prefix(1);
  }
  std::string intermediates;
  while (!params.empty() && params.back() >= 0x20 && params.back() <= 0x2F) {
    intermediates.insert(intermediates.begin(), params.back());
    params.remove_suffix(1);
  }
  std::vector<int> n;
  {
    int value = -1;
    for (char c : params) {
      if (c >= '0' && c <= '9') {
        value = (value < 0 ? 0 : value * 10) + (c - '0');
      } else {
        n.push_back(value);
        value = -1;
      }
    }
    n.push_back(value);
  }
  auto arg = [&](size_t i, int fallback) { return i < n.size() && n[i] > 0 ? n[i] : fallback; };
  const std::string whole = "CSI " + std::string(prefix ? 1 : 0, prefix) + std::string(params) + intermediates +
                            std::string(1, final_byte);
  if (intermediates == " " && final_byte == 'q') {
    ++shapes_ignored_;  // DECSCUSR: not the console's
    return;
  }
  if (!intermediates.empty() || (!prefix && kind_.lacks.find(final_byte) != std::string::npos)) {
    unknown_.push_back(whole);
    return;
  }
  if (prefix == '?') {
    if (final_byte == 'c') {
      cursor_shape_ = std::max(n[0], 0);
    } else if (final_byte == 'h' || final_byte == 'l') {
      for (int mode : n) {
        if (mode == 7 && kind_.autowrap_mode) autowrap_ = final_byte == 'h';
        else if (mode == 25) cursor_visible_ = final_byte == 'h';
        else unknown_.push_back(whole);
      }
      if (!autowrap_) wrap_pending_ = false;
    } else if (final_byte != 'u') {  // the kitty query: nothing to the console
      unknown_.push_back(whole);
    }
    return;
  }
  if (prefix) {
    unknown_.push_back(whole);  // the kitty protocol's push and pop: sent only where it was answered
    return;
  }
  switch (final_byte) {
    case 'm': graphic(n); return;
    case 'H':
    case 'f':
      row_ = std::clamp(arg(0, 1), 1, rows_) - 1;
      col_ = std::clamp(arg(1, 1), 1, cols_) - 1;
      break;
    case 'G': col_ = std::clamp(arg(0, 1), 1, cols_) - 1; break;
    case 'A': row_ = std::max(row_ - arg(0, 1), 0); break;
    case 'B': row_ = std::min(row_ + arg(0, 1), rows_ - 1); break;
    case 'C': col_ = std::min(col_ + arg(0, 1), cols_ - 1); break;
    case 'D': col_ = std::max(col_ - arg(0, 1), 0); break;
    case 'J': {
      int how = std::max(n[0], 0);
      if (how == 0) {
        erase(row_, col_, cols_);
        for (int r = row_ + 1; r < rows_; ++r) erase(r, 0, cols_);
      } else if (how == 1) {
        for (int r = 0; r < row_; ++r) erase(r, 0, cols_);
        erase(row_, 0, col_ + 1);
      } else {
        for (int r = 0; r < rows_; ++r) erase(r, 0, cols_);
      }
      break;
    }
    case 'K': {
      int how = std::max(n[0], 0);
      if (how == 0) erase(row_, col_, cols_);
      else if (how == 1) erase(row_, 0, col_ + 1);
      else erase(row_, 0, cols_);
      break;
    }
    case 'X': erase(row_, col_, col_ + arg(0, 1)); break;
    case '@': {
      int k = std::min(arg(0, 1), cols_ - col_);
      for (int c = cols_ - 1; c >= col_ + k; --c) at(row_, c) = at(row_, c - k);
      erase(row_, col_, col_ + k);
      break;
    }
    case 'M':
      if (row_ >= top_ && row_ <= bottom_) scroll_up(row_, bottom_, arg(0, 1));
      break;
    case 'L':
      if (row_ >= top_ && row_ <= bottom_) scroll_down(row_, bottom_, arg(0, 1));
      break;
    case 'r': {
      int top = arg(0, 1), bottom = arg(1, rows_);
      if (top < bottom && bottom <= rows_) {
        top_ = top - 1;
        bottom_ = bottom - 1;
        row_ = col_ = 0;
      }
      break;
    }
    case 'S': ++scrolls_ignored_; break;  // no indn: the console does not scroll
    case 'c':                             // device attributes: an answer, nothing drawn
    case 'n': break;                      // a status report: likewise
    default: unknown_.push_back(whole); return;
  }
  wrap_pending_ = false;
}

void ConsoleScreen::graphic(const std::vector<int>& numbers) {
  for (int v : numbers) {
    if (v <= 0) pen_ = Pen{};
    else if (v == 1) pen_.bold = true;
    else if ((v == 22 || v == 25) && !kind_.attributes_off) unknown_.push_back("SGR " + std::to_string(v));
    else if (v == 22) pen_.bold = false;
    else if (v == 5) pen_.blink = true;
    else if (v == 25) pen_.blink = false;
    else if (v >= 30 && v <= 37) pen_.fg = v - 30, pen_.bright = false;
    else if (v == 39) pen_.fg = -1, pen_.bright = false;
    else if (v >= 40 && v <= 47) pen_.bg = v - 40;
    else if (v == 49) pen_.bg = -1;
    else if (v >= 90 && v <= 97 && kind_.bright_colours) {
      pen_.fg = v - 90;
      pen_.bright = true;
    } else if (v >= 90 && v <= 97) {
      // The console's bright colours are its bold ones, and the bold stays.
      pen_.fg = v - 90;
      pen_.bold = true;
    } else {
      unknown_.push_back("SGR " + std::to_string(v));
    }
  }
}

TerminalCell ConsoleScreen::cell(int row, int col) const {
  TerminalCell out;
  if (row < 1 || row > rows_ || col < 1 || col > cols_) return out;
  const Glyph& g = at(row - 1, col - 1);
  out.glyph = utf8(g.ch);
  // Bold brightens the default colour too (white on the console).
  int fg = g.pen.fg < 0 && g.pen.bold ? 7 : g.pen.fg;
  out.fg = fg >= 0 && (g.pen.bold || g.pen.bright) ? fg + 8 : fg;
  out.bg = g.pen.bg;
  out.blink = g.pen.blink;
  return out;
}

std::string ConsoleScreen::row_text(int row) const {
  std::string text;
  for (int c = 1; c <= cols_; ++c) text += cell(row, c).glyph;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace dialfrag::test
