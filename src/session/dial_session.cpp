// Placeholder until the sessions land.
#include "driver/frame.h"
#include "session/sessions.h"

namespace dialfrag {

void run_dial_session() { end_program(); }
void run_answer_session() { end_program(); }
void show_aborted() { end_program(); }

}  // namespace dialfrag
