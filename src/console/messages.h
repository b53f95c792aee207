#pragma once
// The fixed table of console messages and the routines that print them.
// Every print is positioned: a routine taking a ConsolePosition places the
// console cursor there and prints under the console lock, so the two
// services never interleave inside a line.

#include <cstdint>

#include "console/screen_cursor.h"

namespace bw {

enum MessageId : std::uint32_t {
    kMsgTitle = 0,                 // "Brindleway by Tollerbankwood"
    kMsgServiceName = 1,           // "Brindleway service"
    kMsgAvailableAt = 2,           // "brindleway is available at the following address:"
    kMsgUrl = 3,                   // "http://%s/"
    kMsgDownloadDirIs = 4,         // "The download directory is:"
    kMsgDownloads = 5,             // "Downloads"
    kMsgShowActivity = 6,          // "Show send/receive: "
    kMsgFileLine = 7,              // "File: Downloads\\"
    kMsgOneAddress = 8,            // "one network address available:"
    kMsgAddress = 9,               // "%s"
    kMsgChoice1 = 11,
    kMsgChoice2 = 12,
    kMsgChoicePrompt = 13,         // "choice ? "
    kMsgTwoAddresses = 14,
    kMsgIncomingConnection = 15,   // "incoming connection received"
    kMsgNoConnectivity = 17,
    kMsgTooManyAddresses = 18,
    kMsgNoCurrentDirectory = 19,
    kMsgCannotServe = 20,          // "Cannot serve the resource error: %i"
    kMsgCannotCreateFile = 21,
    kMsgCannotCreateLogDir = 23,
    kMsgCannotCreateLogFile = 24,  // "Cannot create log file (%s)"
    kMsgPercentZero = 25,
    kMsgPercentHundred = 26,
    kMsgSpeedGB = 27,
    kMsgSpeedMB = 28,
    kMsgSpeedKB = 29,
    kMsgBarCell = 30,
    kMsgPercent = 31,
    kMsgCertStrToName = 32,
    kMsgOpenStorageProvider = 33,
    kMsgCreatePersistedKey = 34,
    kMsgFinalizeKey = 35,
    kMsgAddCertificate = 36,
    kMsgAcquireCredentials = 37,
    kMsgEncodeObject = 38,
    kMsgCreateSelfSign = 39,
    kMsgOpenStore = 40,
    kMsgBadVersion = 41,
    kMsgDecryptFailed = 42,        // "Please retry. (DecryptMessage: %x)"
    kMsgEncryptFailed = 43,        // "EncryptMessage failed with %x"
    kMsgCongested = 44,
    kMsgTerminator = 45,
    kMsgRefusedOtherSite = 46,     // "refused a request from another web site (%s)"
    kMsgAccessCode = 50,           // "Access code: %s", beside the QR code
    kMsgWrongCode = 51,            // "Wrong access code from %s"
    kMsgCodeChanged = 52,          // "Too many wrong codes: the access code has changed"
};

struct ConsoleMessage {
    MessageId id;
    const char* text;
    std::uint32_t length;
    std::uint32_t attribute;
};

// The table in stored order, ending with the terminator entry.
const ConsoleMessage* message_table();
// The entry print_message uses for an id: the first match, or the terminator.
const ConsoleMessage& find_message(MessageId id);

// Prints at the console cursor's present position (callers hold the console
// lock or use the _at forms). A number of 0 counts as no argument. The
// message's attribute stays in effect afterwards.
void print_message(MessageId id);
void print_message(MessageId id, const char* text);
void print_message(MessageId id, long long number);

void print_message_at(ConsolePosition at, MessageId id);
void print_message_at(ConsolePosition at, MessageId id, const char* text);
void print_message_at(ConsolePosition at, MessageId id, long long number);

// Writes text that is not a table message at a position, in the attribute in
// effect (socket errors, the echoed choice digit, a file name).
void write_text_at(ConsolePosition at, const char* text);
// Writes one space cell with the given attribute (frame and bar edges).
void write_cell_at(ConsolePosition at, std::uint16_t attribute);

}  // namespace bw
