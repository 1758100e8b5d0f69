// Text values: the 32,767-byte limit of a join, the fixed store and byte-exact equality.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "console/screen.h"
#include "driver/program.h"
#include "support/endings.h"
#include "support/fake_host.h"
#include "text/text.h"

namespace dialfrag {
namespace {

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.terminal = false;
    scope_.emplace(fake_);
    start_console(console);
    baseline_ = text_store_used();
  }
  void TearDown() override {
    EXPECT_EQ(text_store_used(), baseline_) << "text store not released";
    finish_console(console);
    scope_.reset();
  }

  template <class Operation>
  int error_of(Operation operation) {
    return test::exit_of(console, file, operation);
  }

  std::size_t baseline_ = 0;
  Console console;
  SettingsFile file;

 private:
  test::FakeHost fake_;
  std::optional<test::HostScope> scope_;
};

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
  EXPECT_EQ(error_of([&] { join(left, std::string(768, 'b')); }), 5);
  EXPECT_EQ(error_of([&] { join(Text(std::string(32768, 'x')), ""); }), 5);
}

TEST_F(TextTest, StoreChargesAndReleases) {
  {
    Text a(std::string(1000, 'a'));
    EXPECT_EQ(text_store_used(), baseline_ + 1000);
    Text b = a;
    EXPECT_EQ(text_store_used(), baseline_ + 2000);
    Text c = std::move(b);
    EXPECT_EQ(text_store_used(), baseline_ + 2000);
    c.truncate(10);
    EXPECT_EQ(text_store_used(), baseline_ + 1010);
    c.push_back('x');
    EXPECT_EQ(text_store_used(), baseline_ + 1011);
    a = c;
    EXPECT_EQ(text_store_used(), baseline_ + 22);
  }
  EXPECT_EQ(text_store_used(), baseline_);
}

TEST_F(TextTest, FullStoreIsOutOfStringSpace) {
  std::size_t room = text_store_budget - text_store_used();
  Text most(std::string(room - 1, 'a'));
  Text last;
  last.push_back('z');
  EXPECT_EQ(text_store_used(), text_store_budget);
  EXPECT_EQ(error_of([&] { last.push_back('y'); }), 14);
  EXPECT_EQ(last, "z");
  EXPECT_EQ(error_of([] { Text another("b"); }), 14);
  EXPECT_EQ(error_of([&] { Text copy = last; }), 14);
}

TEST_F(TextTest, JoinWithoutRoomIsOutOfStringSpace) {
  Text big(std::string(30000, 'a'));
  std::size_t room = text_store_budget - text_store_used();
  Text filler(std::string(room - 100, 'f'));
  EXPECT_EQ(error_of([&] { join(big, "tail"); }), 14);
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
