#include "support/vterm_screen.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace dialfrag::test {
namespace {

// libvterm's buffers are kept for reuse: each resize or new terminal takes
// blocks of a few tens of kilobytes, and fresh ones from the sanitizer's
// allocator (which holds freed memory back) cost page faults every time; the
// fuzz targets make a terminal for every input. Each block starts with its
// size; a few freed ones wait for the next taker. Blocks are handed out
// zeroed, as libvterm's own allocator does.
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

}  // namespace

int colour_index(const VTermColor& colour) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return -2;
}

int pc_colour(int palette_index) {
  static constexpr int pc_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (palette_index < 0 || palette_index > 15) return -1;
  return (palette_index & 8) | pc_of_ansi[palette_index & 7];
}

VtermScreen::VtermScreen(int rows, int cols) : rows_(rows), cols_(cols) {
  static BlockCache cache;
  static VTermAllocatorFunctions allocator = {.malloc = take_block, .free = give_block};
  vt_ = vterm_new_with_allocator(rows, cols, &allocator, &cache);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.damage = &VtermScreen::on_damage;
    c.moverect = &VtermScreen::on_moverect;
    c.settermprop = &VtermScreen::on_settermprop;
    c.bell = &VtermScreen::on_bell;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vt_); }

int VtermScreen::on_damage(VTermRect rect, void* user) {
  auto* self = static_cast<VtermScreen*>(user);
  if (self->changes_) self->changes_->changed(rect);
  return 1;
}

// Unfollowed, a move is left to libvterm, which reports it as a change.
int VtermScreen::on_moverect(VTermRect dest, VTermRect src, void* user) {
  auto* self = static_cast<VtermScreen*>(user);
  if (!self->changes_) return 0;
  self->changes_->moved(dest, src);
  return 1;
}

int VtermScreen::on_settermprop(VTermProp prop, VTermValue* val, void* user) {
  auto* self = static_cast<VtermScreen*>(user);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE: self->cursor_visible_ = val->boolean; break;
    case VTERM_PROP_CURSORSHAPE: self->cursor_shape_ = val->number; break;
    case VTERM_PROP_CURSORBLINK: self->cursor_blink_ = val->boolean; break;
    default: break;
  }
  return 1;
}

int VtermScreen::on_bell(void* user) {
  ++static_cast<VtermScreen*>(user)->bells_;
  return 1;
}

void VtermScreen::feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

std::string VtermScreen::take_answers() {
  std::string out;
  char buffer[1024];
  while (size_t n = vterm_output_read(vt_, buffer, sizeof buffer)) out.append(buffer, n);
  return out;
}

void VtermScreen::send_char(uint32_t code_point, VTermModifier mod) { vterm_keyboard_unichar(vt_, code_point, mod); }

void VtermScreen::send_key(VTermKey key, VTermModifier mod) { vterm_keyboard_key(vt_, key, mod); }

void VtermScreen::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
}

void VtermScreen::enable_alternate_screen() { vterm_screen_enable_altscreen(screen_, 1); }

void VtermScreen::report_changes(Changes* to) {
  changes_ = to;
  // Merged by row: fewer calls; what is pending is reported before any move
  // and when the follower flushes it.
  vterm_screen_set_damage_merge(screen_, to ? VTERM_DAMAGE_ROW : VTERM_DAMAGE_CELL);
}

TerminalCell VtermScreen::cell(int row, int col) const {
  TerminalCell out;
  if (row < 1 || row > rows_ || col < 1 || col > cols_) {
    out.glyph.assign(1, ' ');  // outside the terminal
    return out;
  }
  VTermScreenCell raw{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &raw);
  if (raw.chars[0] == static_cast<uint32_t>(-1)) {
    out.glyph.clear();  // right half of a wide character
  } else if (raw.chars[0] == 0) {
    out.glyph.assign(1, ' ');
  } else {
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) append_utf8(out.glyph, raw.chars[i]);
  }
  out.fg = colour_index(raw.fg);
  out.bg = colour_index(raw.bg);
  out.blink = raw.attrs.blink != 0;
  return out;
}

std::string VtermScreen::row_text(int row) const {
  std::string text;
  for (int col = 1; col <= cols_; ++col) text += cell(row, col).glyph;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string VtermScreen::screen_text() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) text += row_text(row) + "\n";
  return text;
}

int VtermScreen::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int VtermScreen::cursor_col() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

}  // namespace dialfrag::test
