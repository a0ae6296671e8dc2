// Names composed for drawing: decomposed text comes out in its composed form, any other text is
// handed back as it is, without a copy.
#include <gtest/gtest.h>

#include <string>

#include "ui/composed_text.h"

namespace quennel::test {
namespace {

TEST(ComposedText, DecomposedTextIsDrawnComposedAndOtherTextIsLeftAsItIs) {
    struct Case {
        std::string text;
        std::string drawn;
    };
    const Case cases[] = {
        {"e\u0301te\u0301 combine\u0301.txt", "\u00E9t\u00E9 combin\u00E9.txt"},  // as a Mac volume stores it
        {"A\u030A\u0301", "\u01FA"},                                              // two marks, one character
        {"q\u0323\u0307", "q\u0323\u0307"},                                       // marks with no composed form stay
        {"\u00E9t\u00E9.txt", "\u00E9t\u00E9.txt"},                               // already composed
        {"plain.txt", "plain.txt"},                                               // ASCII
        {"\xEF\xBF\xBD half", "\xEF\xBF\xBD half"},                               // a replaced invalid byte
        {"\u05E9\u05DC\u05D5\u05DD", "\u05E9\u05DC\u05D5\u05DD"},                 // right-to-left, stored order
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string scratch;
        const std::string_view drawn = composed_for_drawing(c.text, scratch);
        EXPECT_EQ(drawn, c.drawn);
        if (c.text == c.drawn) {
            EXPECT_EQ(drawn.data(), c.text.data()) << "copied";
        }
    }
}

}  // namespace
}  // namespace quennel::test
