// The notices of the modes that are not finished.
#pragma once

namespace dialfrag {

[[noreturn]] void show_chat_notice();
[[noreturn]] void show_config_notice();
[[noreturn]] void show_terminal_notice();

}  // namespace dialfrag
