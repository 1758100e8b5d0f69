// The program's own steps: clear the screen, check MODEM.INI, print the
// banner and run the action of the option given.
#include <string_view>

#include "console/screen.h"
#include "driver/notices.h"
#include "driver/program.h"
#include "session/sessions.h"
#include "settings/settings_file.h"
#include "text/command_tail.h"

namespace dialfrag {
namespace {

void show_banner() {
  print_line("dialfrag(modem deathmatch driver)alpha v1a.");
  print_line("sets up a modem call between two quake players for a deathmatch.");
  print_line("made by the dialfrag team; free to use, share and change.");
  print_line("questions and bug reports: see the README that came with dialfrag.");
  print_line("have fun, and frag fairly.");
  print_line("");
}

[[noreturn]] void show_usage() {
  using namespace std::string_view_literals;
  print_line("dialfrag syntax: dialfrag -<option>");
  print_line("");
  print_line(" -d  \xF9 (dial, establish connection & enter quake chat)"sv);
  print_line(" -a  : (answer, establish connection & enter quake chat)");
  print_line(" -qc \xFA (go straight to quake chat without dialing or answering)"sv);
  print_line(" -dq \xFA (dial, establish connection & quit with dtr up)"sv);
  print_line(" -aq \xFA (answer, establish connection & quit with dtr up)"sv);
  print_line(" -c  : (configure your modem settings for use with dialfrag)");
  print_line(" -t  \xF9 (enter terminal mode & do everything yourself)"sv);
  print_line("");
  end_program();
}

void dial() { run_dial_session(); }
void answer() {
  chat_after_answer = 0;
  run_answer_session();
}
void dial_then_chat() {
  chat_after_dial = 1;
  run_dial_session();
}
void answer_then_chat() {
  chat_after_answer = 1;
  run_answer_session();
}

struct OptionRow {
  std::string_view option;
  void (*action)();
};

// Compared in this order, each over the whole text and byte for byte.
constexpr OptionRow option_table[] = {
    {"-d", dial},
    {"-a", answer},
    {"-qc", show_chat_notice},
    {"-dq", dial_then_chat},
    {"-aq", answer_then_chat},
    {"-c", show_config_notice},
    {"-t", show_terminal_notice},
};

void dispatch_option() {
  Text option = to_lower(command_tail());
  for (const OptionRow& row : option_table)
    if (option == row.option) row.action();
}

}  // namespace

void program_steps() {
  clear_screen();
  if (settings_need_editing()) show_config_notice();
  show_banner();
  dispatch_option();
  show_usage();
}

}  // namespace dialfrag
