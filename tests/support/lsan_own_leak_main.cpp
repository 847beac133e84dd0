// A program of ours that leaks one block on purpose: run with the leak
// suppressions of the window tests, the leak check must still report it,
// which shows that the suppressions name only system libraries.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
void *volatile g_block;
}

int main() {
  g_block = std::malloc(4242);
  std::memset(g_block, 0x5A, 4242);
  g_block = nullptr;  // the only pointer to it is gone
  std::puts("leaked 4242 bytes");
  return 0;
}
