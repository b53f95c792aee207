#pragma once
// A short notice on the desktop that something happened (a file arrived).

namespace bw {

// Shows text (one line of plain UTF-8) where the desktop shows notices: on
// Linux through the session's notification service, by starting its
// standard tool (notify-send) when a session bus is named and the tool is
// there; on Windows by flashing the console window's taskbar button. Never
// waits and never fails: without a way to show it, nothing happens. At most
// one tool runs at a time; a notice given meanwhile waits for it, and a
// newer one replaces a waiting one.
void desktop_notice(const char* text);

}  // namespace bw
