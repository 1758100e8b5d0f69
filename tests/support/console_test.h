// Fixtures for the program's steps on the console of a fake host; what ends
// a step is told by error_of (support/endings.h).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "console/lifecycle.h"
#include "console/screen.h"
#include "settings/settings_file.h"
#include "support/endings.h"
#include "support/fake_host.h"
#include "text/text.h"

namespace dialfrag::test {

// The console started on a fake host and put back at the end; a derived
// fixture sets the host up in configure_host, before the console starts.
class FakeHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configure_host();
    start_console(console);
  }
  void TearDown() override { finish_console(console); }
  virtual void configure_host() {}

  // A fresh console started on the host as it is now, for a test that starts over.
  void restart_console() {
    console = Console();
    start_console(console);
  }

  FakeHost fake;
  RunScope scope{fake};
  Console console;
  SettingsFile file;
};

// The console also cleared, on a host whose standard input is no console.
class ConsoleTest : public FakeHostTest {
 protected:
  void SetUp() override {
    FakeHostTest::SetUp();
    clear_screen(console);
  }
  void configure_host() override { fake.stdin_console = false; }
};

// On a fake host that has no terminal; at the end the settings file is
// closed and the text store is back where it began.
class NoTerminalTest : public FakeHostTest {
 protected:
  void SetUp() override {
    FakeHostTest::SetUp();
    store_baseline = text_store_used();
  }
  void TearDown() override {
    close_settings_file(file);
    EXPECT_EQ(text_store_used(), store_baseline) << "text store not released";
    FakeHostTest::TearDown();
  }
  void configure_host() override { fake.terminal = false; }

  std::size_t store_baseline = 0;  // the text store's use at the start
};

}  // namespace dialfrag::test
