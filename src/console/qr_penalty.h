#pragma once
// The penalty score by which the mask of a QR symbol is chosen: the lower,
// the easier the symbol is to read.

#include "console/qr_code.h"

namespace bw {

// The sum of the four penalty rules over the whole symbol, format bits included:
// - runs of five or more modules of one colour in a row or column: 3, plus 1
//   for each module beyond five;
// - each 2 x 2 block of one colour: 3 (blocks may overlap);
// - each finder-like run dark:light:dark:light:dark of 1:1:3:1:1 (any module
//   width n) with light of at least 4n on one side: 40, counted once for each
//   side that has it while the other side has at least n; outside the symbol
//   counts as light;
// - the share of dark modules: 10 for each full 5 % step away from 50 %,
//   a share exactly on a step counting the step below it.
int qr_penalty(const QrCode& code);

}  // namespace bw
