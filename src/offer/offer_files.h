#pragma once
// Offering files from the PC: each named on the command line or typed into
// the console is checked (a regular file the user can read) and joins the
// offer list under a fresh random id; a number typed alone takes that offer
// back. Every outcome has its line in the activity area.

#include <string_view>

namespace bw {

// Whether visitors need the access code this run: without it, the first
// offer says once that anyone reaching the address may download. Set once
// at start-up before any offer.
void set_offers_need_code(bool need_code);

// Offers the file at path. 0 when offered, else -1 (its line says why).
int offer_file(std::string_view path);

// A line typed into the console (see typed_line.h).
void answer_typed_line(std::string_view line);

// Reads the console's keys for ever: the characters of a line, Backspace,
// Escape (clears it) and Enter (answers it). Returns when the input ends.
void read_offer_lines();

}  // namespace bw
