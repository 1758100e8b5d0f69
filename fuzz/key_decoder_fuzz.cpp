// The terminal key decoder on arbitrary byte streams. The same bytes are fed
// whole, one byte at a time, and in reads of sizes taken from the input; the
// events must be the same each way: a split between reads never loses,
// invents or changes a key. Esc timeouts fall at the same places in every
// run (between segments of the stream).
//
// Input: byte 0 the cursor reports outstanding (0 to 3), byte 1 a seed for the
// read sizes; then segments, each a length byte (0 to 63 bytes; 64 and more
// mean "the rest") and the bytes, with a timeout after every segment but the
// last when bit 6 of the length byte is set.
#include <cstdint>
#include <string>
#include <vector>

#include "support/fuzz_check.h"
#include "terminal/key_decoder.h"

namespace dialfrag::fuzz {
namespace {

struct Segment {
  std::string bytes;
  bool timeout_after = false;
};

// What one run produced, and the decoder as it was left.
struct Run {
  std::vector<TermEvent> events;
  int reports_left = 0;
};

std::string describe(const TermEvent& e) {
  return "{kind " + std::to_string(e.kind) + " ch " + std::to_string(e.ch) + " ext " + std::to_string(e.ext) +
         " lone " + std::to_string(e.lone) + " row " + std::to_string(e.row) + " col " + std::to_string(e.col) + "}";
}

bool same(const TermEvent& a, const TermEvent& b) {
  return a.kind == b.kind && a.ch == b.ch && a.ext == b.ext && a.lone == b.lone && a.row == b.row && a.col == b.col;
}

void check_decoder(const KeyDecoder& d) {
  FUZZ_CHECK(d.pending.size() <= decoder_pending_limit,
             "decoder holds " + std::to_string(d.pending.size()) + " pending bytes: " + shown(d.pending));
  FUZZ_CHECK(d.cursor_reports_wanted >= 0, "more cursor reports taken than asked for");
}

// Feeds every segment in reads whose sizes next_size gives (0: the whole segment).
template <typename NextSize>
Run run(const std::vector<Segment>& segments, int reports, NextSize next_size) {
  KeyDecoder d;
  d.cursor_reports_wanted = reports;
  Run r;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    std::string_view rest = segments[s].bytes;
    while (!rest.empty()) {
      std::size_t n = next_size();
      if (n == 0 || n > rest.size()) n = rest.size();
      decode_keys(d, rest.substr(0, n), r.events);
      check_decoder(d);
      rest.remove_prefix(n);
    }
    if (segments[s].timeout_after || s + 1 == segments.size()) {
      if (decoder_waiting(d)) decode_timeout(d, r.events);
      FUZZ_CHECK(!decoder_waiting(d) && d.pending.empty(), "decoder still waiting after the timeout");
    }
  }
  r.reports_left = d.cursor_reports_wanted;
  return r;
}

void compare(const Run& a, const Run& b, const char* how) {
  for (std::size_t i = 0; i < std::min(a.events.size(), b.events.size()); ++i)
    FUZZ_CHECK(same(a.events[i], b.events[i]), std::string(how) + ": event " + std::to_string(i) + " is " +
                                                   describe(b.events[i]) + ", read whole it is " +
                                                   describe(a.events[i]));
  FUZZ_CHECK(a.events.size() == b.events.size(), std::string(how) + ": " + std::to_string(b.events.size()) +
                                                     " events, read whole " + std::to_string(a.events.size()));
  FUZZ_CHECK(a.reports_left == b.reports_left, std::string(how) + ": cursor reports taken differ");
}

}  // namespace
}  // namespace dialfrag::fuzz

using namespace dialfrag;
using namespace dialfrag::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input in(data, size);
  const int reports = in.byte() % 4;
  uint32_t seed = in.byte() * 2654435761u + 1;
  std::vector<Segment> segments;
  std::string all;
  while (!in.empty()) {
    uint8_t head = in.byte();
    std::size_t length = head & 63;
    Segment s;
    s.bytes = (head & 128) ? in.bytes(in.left()) : in.bytes(length);
    s.timeout_after = head & 64;
    all += s.bytes;
    segments.push_back(std::move(s));
  }
  if (segments.empty()) return 0;

  const Run whole = run(segments, reports, [] { return std::size_t{0}; });
  const Run bytewise = run(segments, reports, [] { return std::size_t{1}; });
  const Run chunked = run(segments, reports, [&] {
    seed = seed * 1103515245u + 12345u;
    return std::size_t{1 + (seed >> 16) % 7};
  });
  compare(whole, bytewise, "one byte per read");
  compare(whole, chunked, "reads of 1 to 7 bytes");

  // No key is invented: a sequence never gives more events than it has bytes
  // (a kitty key's text of several characters is longer still).
  FUZZ_CHECK(whole.events.size() <= all.size(),
             std::to_string(whole.events.size()) + " events from " + std::to_string(all.size()) + " bytes");
  int reports_seen = 0;
  for (const TermEvent& e : whole.events) {
    if (e.kind == TermEvent::cursor_report) ++reports_seen;
    if (e.kind == TermEvent::key && e.ch != 0) FUZZ_CHECK(e.ext == 0, "a character key with an extended code");
  }
  FUZZ_CHECK(reports_seen == reports - whole.reports_left, "cursor reports counted wrongly");
  FUZZ_CHECK(reports_seen <= reports, "more cursor reports than asked for");

  // Without Esc and UTF-8 every byte is one key press of its own.
  bool plain = true;
  for (unsigned char c : all) plain = plain && c != 0x1B && c < 0x80;
  if (plain) {
    FUZZ_CHECK(whole.events.size() == all.size(), "plain bytes: " + std::to_string(whole.events.size()) +
                                                      " events from " + std::to_string(all.size()) + " bytes");
    for (std::size_t i = 0; i < all.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(all[i]);
      if (c >= 0x20 && c < 0x7F)
        FUZZ_CHECK(whole.events[i].kind == TermEvent::key && whole.events[i].ch == c,
                   "byte " + std::to_string(c) + " gave " + describe(whole.events[i]));
    }
  }
  return 0;
}
