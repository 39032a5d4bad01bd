// tessarine: the workstation's window. Takes no arguments.

#include "main/startup.hpp"
#include "shell/front/window_gtk.hpp"

int main() {
  auto front = tessarine::shell::make_window_front_end();
  return tessarine::run_application(*front);
}
