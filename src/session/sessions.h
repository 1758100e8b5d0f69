// The dial and answer sessions.
#pragma once

namespace dialfrag {

[[noreturn]] void run_dial_session();
[[noreturn]] void run_answer_session();
[[noreturn]] void show_aborted();

}  // namespace dialfrag
