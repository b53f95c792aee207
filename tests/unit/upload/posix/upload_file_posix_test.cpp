// A name over the 255 bytes a Linux file system takes is left to the file
// system, which refuses it as too long. Windows counts 255 UTF-16 units
// instead, and takes this name.
#include "upload/upload_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "upload/upload_test_folder.h"

namespace bw {
namespace {

using UploadFileOnLinuxTest = UploadFolderTest;

TEST_F(UploadFileOnLinuxTest, ANameOverTheFileSystemsBytesIsTooLong) {
    make_downloads();
    std::string two_byte_name;
    for (int i = 0; i < 126; ++i) two_byte_name += "\xc3\xa9";
    two_byte_name += "x.bin";  // 257 bytes
    UploadPath temp{};
    int error = 0;
    EXPECT_EQ(create_upload_file(downloads_.c_str(), two_byte_name.c_str(), temp, &error), kInvalidFile);
    EXPECT_EQ(error, kErrorFilenameTooLong);
}

}  // namespace
}  // namespace bw
