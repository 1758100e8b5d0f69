// The memory baseline: a C++ "hello world" built with the program's flags.
#include <iostream>

int main() {
  std::cout << "hello, world\n";
  return 0;
}
