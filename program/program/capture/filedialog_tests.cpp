// The extension that the save dialog adds to a name typed without one.
#include "program/capture/filedialog.h"

#include <gtest/gtest.h>

#include <wx/filename.h>

namespace {

const char* const STILL = "BMP (*.bmp)|*.bmp|JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|PNG (*.png)|*.png";

struct ExtensionCase {
    const char* path;
    const char* wildcard;
    int filterIndex;
    const char* expected;
};

class FilterExtension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(FilterExtension, IsAddedOnlyWhenTheNameHasNone)
{
    const ExtensionCase& c = GetParam();
    EXPECT_EQ(AddFilterExtension(wxString::FromUTF8(c.path), c.wildcard, c.filterIndex), wxString::FromUTF8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterExtension,
    ::testing::Values(
        ExtensionCase{"/tmp/clip", "GIF files (*.gif)|*.gif", 0, "/tmp/clip.gif"},
        ExtensionCase{"/tmp/clip.gif", "GIF files (*.gif)|*.gif", 0, "/tmp/clip.gif"},
        ExtensionCase{"/tmp/clip.png", "GIF files (*.gif)|*.gif", 0, "/tmp/clip.png"},   // the user's own choice stays
        ExtensionCase{"/tmp/clip.GIF", "GIF files (*.gif)|*.gif", 0, "/tmp/clip.GIF"},
        ExtensionCase{"/tmp/clip.", "GIF files (*.gif)|*.gif", 0, "/tmp/clip.gif"},      // no second dot
        ExtensionCase{"/tmp/.hidden", "GIF files (*.gif)|*.gif", 0, "/tmp/.hidden.gif"}, // a leading dot is no extension
        ExtensionCase{"/tmp/my.dir/clip", "GIF files (*.gif)|*.gif", 0, "/tmp/my.dir/clip.gif"},  // only the file name counts
        ExtensionCase{"/tmp/bilder/äpfel", "GIF files (*.gif)|*.gif", 0, "/tmp/bilder/äpfel.gif"},
        ExtensionCase{"clip", "GIF files (*.gif)|*.gif", 0, "clip.gif"},
        ExtensionCase{"", "GIF files (*.gif)|*.gif", 0, ""},
        ExtensionCase{"/tmp/", "GIF files (*.gif)|*.gif", 0, "/tmp/"},
        ExtensionCase{"/tmp/shot", STILL, 0, "/tmp/shot.bmp"},
        ExtensionCase{"/tmp/shot", STILL, 1, "/tmp/shot.jpg"},  // the first pattern of the filter
        ExtensionCase{"/tmp/shot", STILL, 2, "/tmp/shot.png"},
        ExtensionCase{"/tmp/shot", STILL, 3, "/tmp/shot"},       // no such filter
        ExtensionCase{"/tmp/shot", STILL, -1, "/tmp/shot"},
        ExtensionCase{"/tmp/shot", "*.*", 0, "/tmp/shot"},       // a bare pattern list
        ExtensionCase{"/tmp/shot", "All files (*.*)|*.*", 0, "/tmp/shot"},
        ExtensionCase{"/tmp/shot", "All files (*)|*", 0, "/tmp/shot"},
        ExtensionCase{"/tmp/shot", "Text ( *.txt )| *.txt ", 0, "/tmp/shot.txt"}),
    [](const ::testing::TestParamInfo<ExtensionCase>& info) { return "case" + std::to_string(info.index); });

// A Windows path: the backslash separates folders there and is part of a name elsewhere.
TEST(FilterExtension, OnlyTheSystemsSeparatorsEndAFolder)
{
    const wxString path = wxString::FromUTF8("C:\\Users\\J\u00f6rg\\my.dir\\clip");
    const bool backslashSeparates = wxFileName::GetPathSeparators().find('\\') != wxString::npos;
    EXPECT_EQ(AddFilterExtension(path, "GIF files (*.gif)|*.gif", 0), backslashSeparates ? path + ".gif" : path);
    // Both systems take the forward slash.
    EXPECT_EQ(AddFilterExtension("C:/my.dir/clip", "GIF files (*.gif)|*.gif", 0), "C:/my.dir/clip.gif");
}

// The image dialog's last filter (PNG, TGA) and then the GIF dialog: an index
// the new list lacks comes back to its first filter, one it has is kept.
TEST(FilterIndexFor, IsOneTheNewListHas)
{
    const char* const GIF = "GIF files (*.gif)|*.gif";
    const char* const FIVE = "BMP|*.bmp|JPEG|*.jpg;*.jpeg|PNG|*.png|TIFF|*.tif|TGA|*.tga";
    struct Case {
        const char* wildcard;
        int previous;
        int expected;
    };
    const Case cases[] = {
        {GIF, 0, 0}, {GIF, 2, 0}, {GIF, 4, 0}, {GIF, 1, 0}, {GIF, -1, 0},
        {FIVE, 0, 0}, {FIVE, 2, 2}, {FIVE, 4, 4}, {FIVE, 5, 0}, {FIVE, -1, 0},
        {STILL, 2, 2}, {STILL, 3, 0},
        {"*.gif", 1, 0},                  // a bare pattern is one filter
        {"GIF|*.gif|WebM|*.webm", 1, 1},  // a longer list keeps the choice it has
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilterIndexFor(c.wildcard, c.previous), c.expected) << c.wildcard << " after " << c.previous;
}

}  // namespace
