// quiln: the menu shell's entry point. Everything else lives in quiln_shell.
#include <cstdio>

int main() {
  std::fputs("quiln: the menu shell is not built yet\n", stderr);
  return 1;
}
