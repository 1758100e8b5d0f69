// The program's own steps: clear the screen, check MODEM.INI, print the
// banner and run the action of the option given.
#include <string_view>

#include "console/screen.h"
#include "driver/notices.h"
#include "driver/program.h"
#include "session/sessions.h"
#include "settings/modem_settings.h"
#include "text/command_tail.h"

namespace dialfrag {
namespace {

// After clear_screen the banner fills rows 1 to 6, the last one blank, and further output starts
// in row 7.
void show_banner(Console& console) {
  print_line(console, "dialfrag(modem deathmatch driver)alpha v1a.");
  print_line(console, "sets up a modem call between two quake players for a deathmatch.");
  print_line(console, "made by the dialfrag team; free to use, share and change.");
  print_line(console, "questions and bug reports: see the README that came with dialfrag.");
  print_line(console, "have fun, and frag fairly.");
  print_line(console, "");
}

[[noreturn]] void show_usage(Console& console) {
  using namespace std::string_view_literals;
  print_line(console, "dialfrag syntax: dialfrag -<option>");
  print_line(console, "");
  // The space after the hex escape ends it; a hex digit there would be read as part of the escape.
  print_line(console, " -d  \xF9 (dial, establish connection & enter quake chat)"sv);
  print_line(console, " -a  : (answer, establish connection & enter quake chat)");
  print_line(console, " -qc \xFA (go straight to quake chat without dialing or answering)"sv);
  print_line(console, " -dq \xFA (dial, establish connection & quit with dtr up)"sv);
  print_line(console, " -aq \xFA (answer, establish connection & quit with dtr up)"sv);
  print_line(console, " -c  : (configure your modem settings for use with dialfrag)");
  print_line(console, " -t  \xF9 (enter terminal mode & do everything yourself)"sv);
  print_line(console, "");
  end_program();
}

// A session that returns is followed by the chat notice.
[[noreturn]] void dial_session_and_chat(Program& program) {
  // The session is given program.flags, so an action that sets a flag must do so before it calls
  // this.
  run_dial_session(program.console, program.file, program.modem_lines, program.flags);
  show_chat_notice(program.console);
}

[[noreturn]] void answer_session_and_chat(Program& program) {
  run_answer_session(program.console, program.file, program.modem_lines, program.flags);
  show_chat_notice(program.console);
}

void dial(Program& program) { dial_session_and_chat(program); }
void answer(Program& program) {
  // Both answer actions set this flag, -a to 0 and -aq to 1, and then take the same path.
  program.flags.chat_after_answer = 0;
  answer_session_and_chat(program);
}
void dial_then_chat(Program& program) {
  program.flags.chat_after_dial = 1;
  dial_session_and_chat(program);
}
void answer_then_chat(Program& program) {
  program.flags.chat_after_answer = 1;
  answer_session_and_chat(program);
}
void chat_notice(Program& program) { show_chat_notice(program.console); }
void config_notice(Program& program) { show_config_notice(program.console); }
void terminal_notice(Program& program) { show_terminal_notice(program.console); }

// Options are written in lower case, because dispatch_option lowers the typed text before it
// compares; a row with a capital letter would not match.
struct OptionRow {
  std::string_view option;
  void (*action)(Program& program);
};

// Compared in this order, each over the whole text and byte for byte.
constexpr OptionRow option_table[] = {
    {"-d", dial},
    {"-a", answer},
    {"-qc", chat_notice},
    {"-dq", dial_then_chat},
    {"-aq", answer_then_chat},
    {"-c", config_notice},
    {"-t", terminal_notice},
};

void dispatch_option(Program& program) {
  Text option = to_lower(command_tail(program.command_line));
  // The loop does not stop after a match, so an action has to end the program itself: if one
  // returned, the remaining rows would be tried and the usage text would follow. An upper-case
  // "-DQ" arrives here as "-dq" and runs dial_then_chat.
  for (const OptionRow& row : option_table)
    if (option == row.option) row.action(program);
}

}  // namespace

void program_steps(Program& program) {
  clear_screen(program.console);
  // Checked before the option is read, so the notice about the settings comes ahead of the banner
  // whatever was typed.
  if (settings_need_editing(program.file)) show_config_notice(program.console);
  show_banner(program.console);
  dispatch_option(program);
  // An empty or unknown option matches no row, and dispatch_option then returns to here.
  show_usage(program.console);
}

}  // namespace dialfrag
