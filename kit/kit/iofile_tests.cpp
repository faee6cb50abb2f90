#include "kit/iofile.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <cstdio>
#include <string>

TEST(CxIOFile, WithoutFileWritesNothingAndReportsError)
{
    CxIOFile stream;
    EXPECT_EQ(stream.Write("abc", 1, 3), 0u);
    EXPECT_FALSE(stream.PutC('x'));
    EXPECT_TRUE(stream.Error());
    EXPECT_FALSE(stream.Flush());
}

TEST(CxIOFile, OwnsWhatItOpensAndReadsBackWhatItWrote)
{
    testsupport::TempDir dir;
    std::string path = dir.File("iofile");
    {
        CxIOFile stream;
        ASSERT_TRUE(stream.Open(path.c_str(), "w+b"));
        EXPECT_TRUE(stream.OwnsFile());
        EXPECT_FALSE(stream.Open(path.c_str(), "wb")) << "one file at a time";
        EXPECT_EQ(stream.Write("hello", 1, 5), 5u);
        EXPECT_TRUE(stream.PutC('!'));
        EXPECT_EQ(stream.Tell(), 6);
        EXPECT_EQ(stream.Size(), 6);
        EXPECT_EQ(stream.Tell(), 6) << "Size keeps the position";
        ASSERT_TRUE(stream.Seek(1, SEEK_SET));
        char buffer[8] = {};
        EXPECT_EQ(stream.Read(buffer, 1, 8), 5u);
        EXPECT_STREQ(buffer, "ello!");
        EXPECT_FALSE(stream.Error());
    }  // closes the file
    FILE* fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    std::fseek(fp, 0, SEEK_END);
    EXPECT_EQ(std::ftell(fp), 6);
    std::fclose(fp);
    std::remove(path.c_str());
}

TEST(CxIOFile, LeavesABorrowedFileOpen)
{
    FILE* fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    {
        CxIOFile stream(fp, false);
        EXPECT_EQ(stream.Write("ab", 1, 2), 2u);
    }
    EXPECT_EQ(std::fputc('c', fp), 'c') << "still open after the stream is gone";
    std::fclose(fp);
}

TEST(CxIOFile, OpenFailsInAMissingFolder)
{
    CxIOFile stream;
    EXPECT_FALSE(stream.Open("/nonexistent-folder/x.bin", "wb"));
    EXPECT_FALSE(stream.IsOpen());
}

TEST(CxMemFile, SeekPastEndZeroFillsAndLimitActsLikeAFullDisk)
{
    CxMemFile mem;
    ASSERT_TRUE(mem.Seek(3, SEEK_SET));
    EXPECT_EQ(mem.Write("x", 1, 1), 1u);
    EXPECT_EQ(mem.Data(), (std::vector<uint8_t>{0, 0, 0, 'x'}));

    CxMemFile full;
    full.SetWriteLimit(2);
    EXPECT_EQ(full.Write("abc", 1, 3), 0u);
    EXPECT_TRUE(full.Error());
    EXPECT_FALSE(full.Flush());
}

