#include "support/terminal_check.h"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "support/fuzz_check.h"
#include "terminal/cp437.h"

namespace dialfrag::fuzz {
namespace {

constexpr int pc_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The code point of a glyph's UTF-8 (at most three bytes in the table).
uint32_t code_point(std::string_view utf8) {
  auto b = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(utf8[i])); };
  if (utf8.size() == 1) return b(0);
  if (utf8.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
}

// The code point each byte is shown as, worked out once.
const std::array<uint32_t, 256>& glyph_code_points() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = code_point(cp437_glyph_utf8(static_cast<uint8_t>(b)));
    return t;
  }();
  return table;
}

// libvterm's buffers are kept for reuse: each resize or new terminal takes
// blocks of a few tens of kilobytes, and fresh ones from the sanitizer's
// allocator (which holds freed memory back) cost page faults every time.
// Each block starts with its size; a few freed ones wait for the next taker.
// Blocks are handed out zeroed, as libvterm's own allocator does.
struct BlockCache {
  static constexpr int kept = 16;
  static constexpr std::size_t header = alignof(std::max_align_t);
  void* blocks[kept];
  int count = 0;
};

void* take_block(std::size_t size, void* data) {
  auto& cache = *static_cast<BlockCache*>(data);
  for (int i = cache.count - 1; i >= 0; --i) {
    auto* block = static_cast<unsigned char*>(cache.blocks[i]);
    std::size_t capacity;
    std::memcpy(&capacity, block, sizeof capacity);
    if (capacity >= size && capacity / 2 <= size) {
      cache.blocks[i] = cache.blocks[--cache.count];
      std::memset(block + BlockCache::header, 0, size);
      return block + BlockCache::header;
    }
  }
  auto* block = static_cast<unsigned char*>(std::calloc(1, size + BlockCache::header));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  return block + BlockCache::header;
}

void give_block(void* ptr, void* data) {
  if (!ptr) return;
  auto& cache = *static_cast<BlockCache*>(data);
  if (cache.count == BlockCache::kept) {
    std::free(cache.blocks[0]);
    std::memmove(cache.blocks, cache.blocks + 1, sizeof(void*) * (BlockCache::kept - 1));
    --cache.count;
  }
  cache.blocks[cache.count++] = static_cast<unsigned char*>(ptr) - BlockCache::header;
}

int note_cursor_visible(VTermProp prop, VTermValue* value, void* shown) {
  if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<TerminalCheck::Shown*>(shown)->cursor_visible = value->boolean;
  return 1;
}

std::string place(int row, int col) { return std::to_string(row) + "," + std::to_string(col); }

bool on_model(int r, int c) { return r >= 0 && r < screen_rows && c >= 0 && c < screen_cols; }

int note_damage(VTermRect rect, void* shown) {
  auto& known = static_cast<TerminalCheck::Shown*>(shown)->known;
  for (int r = std::max(rect.start_row, 0); r < std::min(rect.end_row, screen_rows); ++r)
    for (int c = std::max(rect.start_col, 0); c < std::min(rect.end_col, screen_cols); ++c) known[r][c] = false;
  return 1;
}

// A scroll: what was known of the source is now known of the destination.
// Rows and columns are taken in the order that reads each source cell before
// it is overwritten, as memmove does.
int note_move(VTermRect dest, VTermRect src, void* shown) {
  auto& s = *static_cast<TerminalCheck::Shown*>(shown);
  const int dr = src.start_row - dest.start_row, dc = src.start_col - dest.start_col;
  const int rows = dest.end_row - dest.start_row, cols = dest.end_col - dest.start_col;
  for (int i = 0; i < rows; ++i) {
    const int r = dr > 0 ? dest.start_row + i : dest.end_row - 1 - i;
    for (int j = 0; j < cols; ++j) {
      const int c = dc > 0 ? dest.start_col + j : dest.end_col - 1 - j;
      if (!on_model(r, c)) continue;
      const bool from_model = on_model(r + dr, c + dc);
      s.known[r][c] = from_model && s.known[r + dr][c + dc];
      if (from_model) s.cells[r][c] = s.cells[r + dr][c + dc];
    }
  }
  return 1;
}

void forget_all(TerminalCheck::Shown& shown) { std::memset(shown.known, 0, sizeof shown.known); }

// What a terminal cell shows, in the model's terms.
struct Reading {
  uint32_t code_point;
  int width, fg, bg;
  bool blink;
};

Reading read_cell(VTermScreen* screen, int r, int c) {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
  int fg = VTERM_COLOR_IS_INDEXED(&cell.fg) ? cell.fg.indexed.idx : -1;
  int bg = VTERM_COLOR_IS_INDEXED(&cell.bg) ? cell.bg.indexed.idx : -1;
  return {cell.chars[0] ? cell.chars[0] : ' ', cell.width,
          fg < 0 || fg > 15 ? -1 : (fg >= 8 ? 8 + pc_of_ansi[fg - 8] : pc_of_ansi[fg]),
          bg < 0 || bg > 7 ? -1 : pc_of_ansi[bg], cell.attrs.blink != 0};
}

bool shows(const Reading& got, Cell want) {
  return got.code_point == glyph_code_points()[want.ch] && got.width == 1 && got.fg == (want.attr & 15) &&
         got.bg == ((want.attr >> 4) & 7) && got.blink == ((want.attr & 128) != 0);
}

// The column from which the model's row is blanks of one attribute to the
// edge (cols when its last cell is no blank).
int blank_tail(const Screen& model, int r, int cols) {
  const uint8_t attr = model.cells[r][cols - 1].attr;
  int t = cols;
  while (t > 0 && model.cells[r][t - 1].ch == ' ' && model.cells[r][t - 1].attr == attr) --t;
  return t;
}

}  // namespace

TerminalCheck::TerminalCheck(int rows, int cols) : rows_(rows), cols_(cols) {
  static BlockCache cache;
  static VTermAllocatorFunctions allocator = {.malloc = take_block, .free = give_block};
  vt_ = vterm_new_with_allocator(rows, cols, &allocator, &cache);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  static const VTermScreenCallbacks callbacks = {
      .damage = note_damage, .moverect = note_move, .settermprop = note_cursor_visible};
  vterm_screen_set_callbacks(screen_, &callbacks, &shown_);
  // Damage merged by row: fewer calls; what is pending is reported before
  // any move and at the flush of each check.
  vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_ROW);
  vterm_screen_reset(screen_, 1);
  forget_all(shown_);
}

TerminalCheck::~TerminalCheck() { vterm_free(vt_); }

void TerminalCheck::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
  forget_all(shown_);
}

void TerminalCheck::feed(std::string& bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  bytes.clear();
  // Answers to queries are not wanted here.
  char drain[256];
  while (vterm_output_read(vt_, drain, sizeof drain) > 0) {
  }
}

std::string TerminalCheck::cell_difference(const Screen& model, int r, int c) const {
  const Reading got = read_cell(screen_, r, c);
  const Cell want = model.cells[r][c];
  if (shows(got, want)) return {};
  return "terminal cell " + place(r + 1, c + 1) + " shows U+" + std::to_string(got.code_point) + " fg " +
         std::to_string(got.fg) + " bg " + std::to_string(got.bg) + " blink " + std::to_string(got.blink) +
         ", the model holds byte " + std::to_string(want.ch) + " attr " + std::to_string(want.attr);
}

bool TerminalCheck::shows_blank_tail(const Screen& model, int r, int from, int cols) const {
  // Erased cells hold no character at all; their colours are those of the
  // first, running unchanged to the last one, which is read on its own
  // (libvterm versions differ on whether the extent's end is inclusive).
  if (from >= cols - 1 || !vterm_screen_is_eol(screen_, VTermPos{r, from})) return false;
  if (!shows(read_cell(screen_, r, from), model.cells[r][from]) ||
      !shows(read_cell(screen_, r, cols - 1), model.cells[r][cols - 1]))
    return false;
  VTermRect extent{r, r + 1, from, cols};
  vterm_screen_get_attrs_extent(screen_, &extent, VTermPos{r, from},
                                VTermAttrMask(VTERM_ATTR_FOREGROUND_MASK | VTERM_ATTR_BACKGROUND_MASK |
                                              VTERM_ATTR_BLINK_MASK));
  return extent.start_col <= from && extent.end_col >= cols - 1;
}

std::string TerminalCheck::difference(const Screen& model) {
  vterm_screen_flush_damage(screen_);
  const int rows = std::min(rows_, screen_rows), cols = std::min(cols_, screen_cols);
  static const auto all_known = [] {
    std::array<bool, screen_cols> row;
    row.fill(true);
    return row;
  }();
  auto known = [&](int r, int from, int to) {
    return same_bytes(&shown_.cells[r][from], &model.cells[r][from], sizeof(Cell) * (to - from)) &&
           same_bytes(&shown_.known[r][from], all_known.data(), to - from);
  };
  auto note = [&](int r, int from, int to) {
    std::memcpy(&shown_.cells[r][from], &model.cells[r][from], sizeof(Cell) * (to - from));
    std::memset(&shown_.known[r][from], 1, to - from);
  };
  for (int r = 0; r < rows; ++r) {
    if (known(r, 0, cols)) continue;
    // A blank tail, as a clear or an erase leaves it, is read in a few calls.
    int tail = blank_tail(model, r, cols);
    if (known(r, tail, cols) || shows_blank_tail(model, r, tail, cols)) {
      note(r, tail, cols);
    } else {
      tail = cols;
    }
    for (int c = 0; c < tail; ++c) {
      const Cell want = model.cells[r][c];
      if (shown_.known[r][c] && shown_.cells[r][c] == want) continue;
      if (!shows(read_cell(screen_, r, c), want)) return cell_difference(model, r, c);
      shown_.cells[r][c] = want;
      shown_.known[r][c] = true;
    }
  }
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  int want_row = std::clamp(model.sys_row, 1, rows), want_col = std::clamp(model.sys_col, 1, cols);
  if (pos.row + 1 != want_row || pos.col + 1 != want_col)
    return "terminal cursor at " + place(pos.row + 1, pos.col + 1) + ", the system's cursor position is " +
           place(model.sys_row, model.sys_col);
  if (shown_.cursor_visible != model.cursor_visible)
    return std::string("terminal cursor ") + (shown_.cursor_visible ? "shown" : "hidden") + ", the model's " +
           (model.cursor_visible ? "shown" : "hidden");
  return "";
}

}  // namespace dialfrag::fuzz
