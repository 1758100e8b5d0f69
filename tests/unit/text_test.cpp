// Text values: the 32,767-byte limit of a join, the fixed store and byte-exact equality.
#include <gtest/gtest.h>

#include <string>

#include "console/screen.h"
#include "driver/program.h"
#include "support/console_test.h"
#include "text/text.h"

namespace dialfrag {
namespace {

using TextTest = test::NoTerminalTest;

TEST_F(TextTest, JoinUpTo32767Bytes) {
  Text left(std::string(32000, 'a'));
  Text joined = join(left, std::string(767, 'b'));
  EXPECT_EQ(joined.size(), 32767u);
  EXPECT_EQ(joined[31999], 'a');
  EXPECT_EQ(joined[32000], 'b');
  EXPECT_EQ(join(Text(), Text()), "");
}

TEST_F(TextTest, JoinOver32767BytesIsIllegal) {
  Text left(std::string(32000, 'a'));
  EXPECT_EQ(exit_of([&] { join(left, std::string(768, 'b')); }), 5);
  EXPECT_EQ(exit_of([&] { join(Text(std::string(32768, 'x')), ""); }), 5);
}

TEST_F(TextTest, StoreChargesAndReleases) {
  {
    Text a(std::string(1000, 'a'));
    EXPECT_EQ(text_store_used(), store_baseline + 1000);
    Text b = a;
    EXPECT_EQ(text_store_used(), store_baseline + 2000);
    Text c = std::move(b);
    EXPECT_EQ(text_store_used(), store_baseline + 2000);
    c.truncate(10);
    EXPECT_EQ(text_store_used(), store_baseline + 1010);
    c.push_back('x');
    EXPECT_EQ(text_store_used(), store_baseline + 1011);
    a = c;
    EXPECT_EQ(text_store_used(), store_baseline + 22);
  }
  EXPECT_EQ(text_store_used(), store_baseline);
}

TEST_F(TextTest, FullStoreIsOutOfStringSpace) {
  std::size_t room = text_store_budget - text_store_used();
  Text most(std::string(room - 1, 'a'));
  Text last;
  last.push_back('z');
  EXPECT_EQ(text_store_used(), text_store_budget);
  EXPECT_EQ(exit_of([&] { last.push_back('y'); }), 14);
  EXPECT_EQ(last, "z");
  EXPECT_EQ(exit_of([] { Text another("b"); }), 14);
  EXPECT_EQ(exit_of([&] { Text copy = last; }), 14);
}

TEST_F(TextTest, JoinWithoutRoomIsOutOfStringSpace) {
  Text big(std::string(30000, 'a'));
  std::size_t room = text_store_budget - text_store_used();
  Text filler(std::string(room - 100, 'f'));
  EXPECT_EQ(exit_of([&] { join(big, "tail"); }), 14);
}

TEST_F(TextTest, EqualityIsByteExact) {
  EXPECT_TRUE(Text("abc") == Text("abc"));
  EXPECT_FALSE(Text("abc") == Text("ABC"));
  EXPECT_FALSE(Text("abc") == Text("abc "));
  EXPECT_FALSE(Text(" abc") == "abc");
  EXPECT_TRUE(Text(std::string("a\0b", 3)) == std::string_view("a\0b", 3));
  EXPECT_FALSE(Text(std::string("a\0b", 3)) == std::string_view("a\0c", 3));
  EXPECT_FALSE(Text(std::string("a\0", 2)) == "a");
  EXPECT_FALSE(Text("\x8E") == "\x84");
  EXPECT_TRUE(Text() == "");
}

}  // namespace
}  // namespace dialfrag
