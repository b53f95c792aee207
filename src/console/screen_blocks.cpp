#include "console/screen_blocks.h"

#include <cstring>

#include "console/activity.h"
#include "console/arrival_record.h"
#include "console/header_screen.h"

namespace bw {

namespace {

constexpr int kHeaderColumn = 2;
constexpr int kUrlColumn = 7;
constexpr int kTitleRow = 2;
constexpr int kTitleWidth = 28;        // "Brindleway by Tollerbankwood"
constexpr int kAddressLineWidth = 49;  // "brindleway is available at the following address:"
constexpr int kUrlWidth = 23;          // "http://255.255.255.255/"
constexpr int kFingerprintRows = 4;

int url_row(int row_count) { return row_count == 3 ? 14 : 12; }

}  // namespace

int access_code_row(int row_count) { return url_row(row_count) + 1; }

ScreenBlocks screen_blocks(int row_count, const QrPlacement& qr, ConsolePosition home, bool access_code) {
    ScreenBlocks blocks;
    blocks.title = ScreenRect{kHeaderColumn, kTitleRow, kTitleWidth, 1};
    blocks.address_line = ScreenRect{kHeaderColumn, url_row(row_count) - 2, kAddressLineWidth, 1};
    // The access code's line under the address travels with it.
    blocks.url = ScreenRect{kUrlColumn, url_row(row_count), kUrlWidth, access_code ? 2 : 1};
    blocks.secure = ScreenRect{kSecureTextColumn, kSecureAddressRow, kSecureTextWidth,
                               kFingerprintRow + kFingerprintRows - kSecureAddressRow};
    // The caption under the code stays on the whole screen only.
    blocks.qr = ScreenRect{qr.column, qr.row, qr.width, qr.height};
    blocks.qr_quiet = qr.quiet;
    blocks.stop = ScreenRect{kStopLinePosition.column, kStopLinePosition.row,
                             static_cast<int>(std::strlen(kStopLine)), 1};
    blocks.activity = ScreenRect{home.column, home.row, kFrameRightColumn - home.column, kActivityRows};
    // The record of arrivals goes here once the grid holds one: its rows, in
    // the order a smaller terminal should give them up (the first are kept).
    const RecordArea record = record_area(kConsoleColumns, kConsoleRows);
    blocks.record = ScreenRect{record.top_left.column, record.top_left.row, record.width, record.rows};
    return blocks;
}

}  // namespace bw
