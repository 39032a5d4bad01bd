#pragma once
// The loopback front end: the same page and the same IPC as the window, over
// HTTP on 127.0.0.1 only, for browsers and machines without a display.

#include <memory>

#include <string>
#include <string_view>

#include "shell/core.hpp"
#include "shell/front_end.hpp"

namespace tessarine::shell {

// `page_label` names the page's host (see LoopbackNames::make); empty for a
// fresh one.
std::unique_ptr<FrontEnd> make_loopback_host(int port, std::string page_label = {});

// SIGINT and SIGTERM end the loopback host through one waiting thread; every
// other thread must have them blocked, so call this first thing in main.
void block_stop_signals();

// Places the page script at the top of the page's head, so it runs before
// the interface's own script.
std::string inject_page_script(std::string page, std::string_view script);

}  // namespace tessarine::shell
