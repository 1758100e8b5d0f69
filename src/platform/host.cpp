/*
 * Swaps a run's context in for a scope and back out again, so nested scopes must end in reverse
 * order of their creation.
 */
#include "platform/host.h"

#include <cstdio>
#include <cstdlib>

namespace dialfrag {

RunScope::RunScope(Host& machine) : context_{&machine}, previous_(detail::current_run_context) {
  detail::current_run_context = &context_;
}

RunScope::~RunScope() { detail::current_run_context = previous_; }

void detail::no_run_context() {
  std::fputs("dialfrag: the machine was reached with no run under way (no host installed)\n", stderr);
  std::abort();
}

}  // namespace dialfrag
