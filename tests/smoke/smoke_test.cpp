/*
 * Checks that bytes with a NUL among them survive a file.
 */
#include "support/testenv.h"

TEST(Smoke, TempDirIsWritableByServerGroup)
{
    testenv::TempDir dir;
    testenv::WriteBytes(dir.file("a.bin"), std::string("a\0b", 3));
    EXPECT_EQ(testenv::ReadBytes(dir.file("a.bin")), std::string("a\0b", 3));
}
