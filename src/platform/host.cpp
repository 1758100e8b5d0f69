#include "platform/host.h"

#include <cstdio>
#include <cstdlib>

namespace dialfrag {
namespace {

// The one place the run's context is reached from.
RunContext* current_context = nullptr;

}  // namespace

RunScope::RunScope(Host& machine) : context_{&machine}, previous_(current_context) { current_context = &context_; }

RunScope::~RunScope() { current_context = previous_; }

RunContext& run_context() {
  if (!current_context) {
    std::fputs("dialfrag: the machine was reached with no run under way (no host installed)\n", stderr);
    std::abort();
  }
  return *current_context;
}

}  // namespace dialfrag
