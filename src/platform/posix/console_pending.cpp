// Stand-ins until the terminal side of the console lands: the grid works
// offscreen, nothing is drawn, and there is no key input.
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/posix/console_session.h"

namespace bw {

int console_open(const char*) { return kErrorNotSupported; }
void console_restore() {}
void console_hide_cursor() {}
void console_draw_span(const GridSpan&) {}
void console_redraw() {}
int console_read_input(ConsoleInputEvent*) { return -1; }
void console_print_stdout(const char*) {}
void console_wait_one_key() {}

}  // namespace bw
