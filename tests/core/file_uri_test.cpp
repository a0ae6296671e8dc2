/*
 * Checks the file URIs made from paths, byte by byte, and the list form that joins several of
 * them.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/path_text.h"

namespace quennel {
namespace {

TEST(FileUri, EncodesEveryByteButUnreservedCharactersAndSlashes) {
    struct Case {
        std::string path;
        std::string uri;
    };
    // Paths holding a NUL need an explicit length, or the string would end there. Escaping %
    // itself makes "/%41" decode back to "/%41" and not to "/A".
    const Case cases[] = {
        {"/home/ann/notes.txt", "file:///home/ann/notes.txt"},
        {"/a b", "file:///a%20b"},
        {"/issue #12", "file:///issue%20%2312"},
        {"/100%", "file:///100%25"},
        {"/%41", "file:///%2541"},  // an existing escape is not taken for one
        {std::string("/line\nbreak\r", 12), "file:///line%0Abreak%0D"},
        {std::string("/raw\xFF\xFE", 6), "file:///raw%FF%FE"},  // not UTF-8: the bytes themselves
        {"/caf\xC3\xA9", "file:///caf%C3%A9"},
        {"/a?b=c&d+e;f", "file:///a%3Fb%3Dc%26d%2Be%3Bf"},
        {"/x:y@z'(1)!*,$", "file:///x%3Ay%40z%27%281%29%21%2A%2C%24"},
        {"/Az09-._~/", "file:///Az09-._~/"},
        {"/back\\slash\"q", "file:///back%5Cslash%22q"},
        {std::string("/nul\0x", 6), "file:///nul%00x"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_uri(c.path), c.uri) << c.path;
}

TEST(FileUri, ListHasOneUriPerLineEndedByCrLf) {
    EXPECT_EQ(uri_list({}), "");
    // The newline in the second path becomes %0A, so a CR LF pair can only be the end of a line.
    EXPECT_EQ(uri_list({"/a b", "/c\n"}), "file:///a%20b\r\nfile:///c%0A\r\n");
}

}  // namespace
}  // namespace quennel
