// The console's fixed messages. Lengths are stored, not measured: a length one
// past the text also writes the terminating zero (an empty cell), and id 42
// is cut short on purpose.
#include "console/messages.h"

namespace bw {

namespace {

// Entries stand in no numeric order and the ids have gaps, so an entry's index says nothing about
// its id. The stored length matters only when a message is written without an argument; a
// formatted one is measured after formatting. Whoever changes a text must therefore recount its
// length: "Bad version of HTTP protocol." has 29 characters and stores 30 to take in the zero,
// while id 42 stores 29 of 34 and stops after "(DecryptMessage". The terminator must stay last, as
// an entry behind it would not be found.
constexpr ConsoleMessage kMessages[] = {
    {kMsgTitle, "Brindleway by Tollerbankwood", 28, 0x0006},
    {kMsgServiceName, "Brindleway service", 18, 0x0006},
    {kMsgAvailableAt, "brindleway is available at the following address:", 49, 0x0007},
    {kMsgUrl, "http://%s/", 11, 0x800F},
    {kMsgDownloadDirIs, "The download directory is:", 26, 0x0007},
    {kMsgDownloads, "Downloads", 9, 0x0007},
    {kMsgShowActivity, "Show send/receive: ", 19, 0x0008},
    {kMsgFileLine, "File: Downloads\\", 16, 0x0008},
    {kMsgTwoAddresses, "Two address are availables:", 27, 0x0007},
    {kMsgIncomingConnection, "incoming connection received", 28, 0x0008},
    {kMsgChoicePrompt, "choice ? ", 9, 0x0007},
    {kMsgOneAddress, "one network address available:", 30, 0x0007},
    {kMsgAddress, "%s", 2, 0x0007},
    {kMsgChoice1, "network address available (choice 1): %s", 40, 0x0007},
    {kMsgChoice2, "network address available (choice 2): %s", 40, 0x0007},
    {kMsgNoConnectivity, "Error: no network connectivity", 30, 0x0007},
    {kMsgTooManyAddresses, "Error: too many newtork address availables (maximum 2)", 54, 0x0007},
    {kMsgNoCurrentDirectory, "Cannot get current directory or the resource has been deleted", 61, 0x0007},
    {kMsgCannotServe, "Cannot serve the resource error: %i", 35, 0x0007},
    {kMsgCannotCreateFile, "Cannot create the file: disk is full or unsufficients permission (%i)", 69, 0x0007},
    {kMsgCannotCreateLogDir, "Cannot create \"log\" directory", 29, 0x0007},
    {kMsgCannotCreateLogFile, "Cannot create log file (%s)", 27, 0x0007},
    {kMsgPercentZero, "   0 %", 6, 0x0008},
    {kMsgPercentHundred, " 100 % ", 7, 0x0008},
    {kMsgSpeedGB, "transfer speed: %s GB/s    ", 27, 0x0008},
    {kMsgSpeedMB, "transfer speed: %s MB/s    ", 27, 0x0008},
    {kMsgSpeedKB, "transfer speed: %s KB/s    ", 27, 0x0008},
    {kMsgBarCell, " ", 1, 0x8476},
    {kMsgPercent, "  %hu %% ", 9, 0x000F},
    {kMsgCertStrToName, "CertStrToNameA failed (error: %i", 32, 0x0007},
    {kMsgOpenStorageProvider, "NCryptOpenStorageProvider failed (error: %i)", 44, 0x0007},
    {kMsgCreatePersistedKey, "NCryptCreatePersistedKey failed (error: %i)", 43, 0x0007},
    {kMsgFinalizeKey, "NCryptFinalizeKey failed (error: %i)", 36, 0x0007},
    {kMsgAddCertificate, "CertAddCertificateToStore failed (error: %i)", 44, 0x0007},
    {kMsgAcquireCredentials, "AcquireCredantialsHandle failed (error: %i)", 43, 0x0007},
    {kMsgEncodeObject, "CryptEncodeObjectEx failed (error: %i)", 38, 0x0007},
    {kMsgCreateSelfSign, "CertCreateSelfSignCertificate failed (error: %i)", 48, 0x0007},
    {kMsgOpenStore, "Cannot open certificates store. (error: %i)", 43, 0x0007},
    {kMsgBadVersion, "Bad version of HTTP protocol.", 30, 0x0007},
    {kMsgDecryptFailed, "Please retry. (DecryptMessage: %x)", 29, 0x0007},
    {kMsgEncryptFailed, "EncryptMessage failed with %x", 29, 0x0007},
    {kMsgCongested, "Error because the network is congested.", 40, 0x0007},
    {kMsgRefusedOtherSite, "refused a request from another web site (%s)", 44, 0x000E},
    {kMsgAccessCode, "Access code: %s", 15, 0x000F},
    {kMsgWrongCode, "Wrong access code from %s", 25, 0x0007},
    {kMsgCodeChanged, "Too many wrong codes: the access code has changed", 49, 0x0007},
    {kMsgTerminator, "", 1, 0x0000},
};

}  // namespace

// The pointer stays valid for the whole run, but no count comes with it. A caller walking the
// table has to stop at the entry whose id equals kMsgTerminator; comparing by order would fail,
// since ids 46 and 50 to 52 are greater than 45 and stand before it.
const ConsoleMessage* message_table() { return kMessages; }

// Searches from the front, so the result is a reference that is valid even for an id without an
// entry.
const ConsoleMessage& find_message(MessageId id) {
    const ConsoleMessage* entry = kMessages;
    // The second test keeps the walk inside the array. Id 13 stops at index 10; id 10 has no
    // entry, so the walk ends on the terminator, whose length of 1 makes a plain print write a
    // single zero byte.
    while (entry->id != id && entry->id != kMsgTerminator) {
        ++entry;
    }
    return *entry;
}

}  // namespace bw
