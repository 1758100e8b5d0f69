// Fixtures for the program's steps on the console of a fake host, with the
// exit code of a step that ends the run.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <utility>

#include "console/screen.h"
#include "settings/settings_file.h"
#include "support/endings.h"
#include "support/fake_host.h"
#include "text/text.h"

namespace dialfrag::test {

// The console started and cleared on a fake host whose standard input is no
// console, so that an error report does not wait for a key.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.stdin_console = false;
    start_console(console);
    clear_screen(console);
  }
  void TearDown() override { finish_console(console); }

  // The exit code the step ends the run with, or step_returned.
  template <class Step>
  int exit_of(Step&& step) {
    return test::exit_of(console, file, std::forward<Step>(step));
  }

  FakeHost fake;
  HostScope scope{fake};
  Console console;
  SettingsFile file;
};

// On a fake host that has no terminal; at the end the settings file is
// closed and the text store is back where it began.
class NoTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.terminal = false;
    scope_.emplace(host_);
    start_console(console);
    store_baseline = text_store_used();
  }
  void TearDown() override {
    close_settings_file(file);
    EXPECT_EQ(text_store_used(), store_baseline) << "text store not released";
    finish_console(console);
    scope_.reset();
  }

  // The exit code the step ends the run with, or step_returned.
  template <class Step>
  int exit_of(Step&& step) {
    return test::exit_of(console, file, std::forward<Step>(step));
  }

  std::size_t store_baseline = 0;  // the text store's use at the start
  Console console;
  SettingsFile file;

 private:
  FakeHost host_;
  std::optional<HostScope> scope_;
};

}  // namespace dialfrag::test
