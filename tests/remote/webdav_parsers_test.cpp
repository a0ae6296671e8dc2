/*
 * Checks the WebDAV parsers against answers written out by hand, with no server involved. The
 * small builders wrap an href and properties into a multistatus document, which then goes to the
 * folder listing parser or the single item parser along with the requested path and the server's
 * origin. The listing tests look at two results side by side: the entries that were accepted, and
 * the record of those that were dropped. The remaining tests cover HTTP dates, URL building,
 * status texts and the request body. The tests share no fixture, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "core/format.h"
#include "remote/ftp_listing.h"
#include "remote/webdav_backend.h"
#include "remote/webdav_propfind.h"

namespace quennel::test {
namespace {

// Both arguments go in as raw XML, so a caller escapes them itself: an ampersand in an href has to
// be written "&amp;". The "d" prefix is bound by multistatus() alone, so the result is a fragment
// to be wrapped by it.
std::string response(const std::string& href, const std::string& props = "") {
    return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + props + "</d:prop></d:propstat></d:response>";
}

// The XML declaration must be the very first thing in the document, so nothing may be put before
// it, not even white space.
std::string multistatus(const std::string& responses) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:multistatus xmlns:d=\"DAV:\">" + responses + "</d:multistatus>";
}

// Keeps the listing's order, so comparing the result with a vector checks the order of the entries
// as well as their names.
std::vector<std::string> names_of(const SafeListing& listing) {
    std::vector<std::string> names;
    for (const RemoteEntry& e : listing.entries) names.push_back(e.name);
    return names;
}

TEST(RemoteWebDavParse, ATypicalAnswerGivesTheChildrenWithoutTheFolder) {
    const std::string answer =
        multistatus(response("/Photos/", "<d:resourcetype><d:collection/></d:resourcetype>") +
                    response("/Photos/a%20b.jpg",
                             "<d:getcontentlength>1234</d:getcontentlength><d:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</d:getlastmodified>"
                             "<d:resourcetype/>") +
                    response("/Photos/Trips/", "<d:resourcetype><d:collection/></d:resourcetype>"));
    // The answer names the folder "/Photos/". Asked for with or without the final slash, it must
    // be recognised as the folder itself; if it were not, a third entry would show up below.
    for (const char* folder : {"/Photos", "/Photos/"}) {
        const Result<SafeListing> listed = parse_propfind_multistatus(answer, folder, "http://h:80");
        ASSERT_TRUE(listed) << listed.error();
        ASSERT_EQ(listed->entries.size(), 2u);
        const RemoteEntry& file = listed->entries[0];
        EXPECT_EQ(file.name, "a b.jpg");
        EXPECT_EQ(file.size, 1234u);
        // The date is optional, so it has to be asserted before it is dereferenced on the next
        // line.
        ASSERT_TRUE(file.modified);
        EXPECT_EQ(unix_seconds_of(*file.modified), 784111777);
        EXPECT_FALSE(file.is_dir);
        EXPECT_EQ(listed->entries[1].name, "Trips");
        EXPECT_TRUE(listed->entries[1].is_dir);
        // Leaving out the folder's own response is normal and is not recorded as a drop.
        EXPECT_TRUE(listed->dropped.empty());
    }
}

TEST(RemoteWebDavParse, HrefsDecideTheNameAndOnlyChildrenOfTheFolderAreListed) {
    struct Case {
        std::string href;
        std::string display;
        const char* expect_name;  // nullptr: no entry
        // Tells the two kinds of missing entry apart: with no expected name, false means the href
        // stood for the folder itself and true means it was refused.
        bool dropped;
    };
    const Case cases[] = {
        {"https://server:443/dir/", "", nullptr, false},                   // the folder itself as an absolute URL
        {"https://server/dir", "", nullptr, false},                        // likewise, without the slash
        {"/dir/./", "", nullptr, false},                                   // likewise, normalised
        {"/dir/child.txt", "", "child.txt", false},                        // a plain child
        {"https://server/dir/abs%20child?x=1#f", "", "abs child", false},  // an absolute child href
        {"rel%C3%A9.txt", "", "rel\xc3\xa9.txt", false},                   // a relative reference below the folder
        {"/dir/shown", "Another Name", "shown", false},                    // the display name never makes the path
        {"/dir/a&amp;b", "", "a&b", false},                                // an escaped ampersand joins the href
        {"/other/x", "", nullptr, true},                                   // elsewhere on the server
        {"/dir/sub/deep", "", nullptr, true},                              // deeper than a child
        {"/dir/../etc/passwd", "", nullptr, true},                         // leaves the folder
        {"/", "", nullptr, true},                                          // the root
        {"/dir/a%2Fb", "", nullptr, true},                                 // an encoded "/" inside the name
        {"/dir/%2E%2E", "", nullptr, true},                                // ".." encoded: the folder's parent
        {"/dir/x%0Ay", "", nullptr, true},                                 // a line feed in the name
        {"", "", nullptr, false},                                          // no href at all: the folder
        {"HTTPS://Server/dir/case", "", "case", false},                    // scheme and host in any letter case
        {"https://user@server/dir/who", "", "who", false},                 // user information is no part of the origin
        {"http://server/dir/scheme.txt", "", nullptr, true},               // another scheme
        {"http://other.invalid/dir/foreign.txt", "", nullptr, true},       // another host
        {"https://server.evil/dir/x", "", nullptr, true},                  // a host that only starts like it
        {"https://server:8443/dir/port.txt", "", nullptr, true},           // another port
        {"https://server:443x/dir/x", "", nullptr, true},                  // a port that is no number
        {"https://evil@other/dir/x", "", nullptr, true},                   // user information naming the server's host
        {"https://server@other/dir/x", "", nullptr, true},
    };
    for (const Case& c : cases) {
        // Without a display text the element is left out altogether, and the entry's display_name
        // is then expected to be empty.
        const std::string props = c.display.empty() ? "" : "<d:displayname>" + c.display + "</d:displayname>";
        const Result<SafeListing> listed = parse_propfind_multistatus(multistatus(response(c.href, props)), "/dir", "https://server:443");
        // A refused href costs only its own entry; the parse as a whole still succeeds.
        ASSERT_TRUE(listed) << c.href;
        if (c.expect_name == nullptr) {
            EXPECT_TRUE(listed->entries.empty()) << c.href;
        } else {
            ASSERT_EQ(listed->entries.size(), 1u) << c.href;
            EXPECT_EQ(listed->entries[0].name, c.expect_name) << c.href;
            EXPECT_EQ(listed->entries[0].display_name, c.display) << c.href;
        }
        EXPECT_EQ(!listed->dropped.empty(), c.dropped) << c.href;
    }
}

// The requested path is given decoded, "/dir/f g.txt", while the hrefs are encoded.
// "/dir/f%20g.txt" and "/dir/./f%20g.txt" therefore both have to be decoded and normalised before
// they compare equal to it.
TEST(RemoteWebDavParse, TheItemOfADepthZeroAnswerIsTheResponseThatNamesIt) {
    const std::string props = "<d:getcontentlength>9</d:getcontentlength><d:resourcetype/>";
    struct Case {
        std::string href;
        bool found;
    };
    const Case cases[] = {
        {"/dir/f%20g.txt", true},   {"https://server/dir/f%20g.txt", true},
        {"/dir/./f%20g.txt", true}, {"https://other/dir/f%20g.txt", false},  // another server's item
        {"/dir/other.txt", false},  {"/dir", false},
    };
    for (const Case& c : cases) {
        const Result<std::optional<RemoteEntry>> item =
            parse_propfind_item(multistatus(response(c.href, props)), "/dir/f g.txt", "https://server:443");
        // There are two layers to check: the outer result says whether the document could be
        // parsed, the inner optional whether one of its responses named the item. An answer about
        // something else is a success without a value.
        ASSERT_TRUE(item) << c.href;
        ASSERT_EQ(item->has_value(), c.found) << c.href;
        if (!c.found) continue;
        EXPECT_EQ((*item)->name, "f g.txt");
        EXPECT_EQ((*item)->size, 9u);
        EXPECT_FALSE((*item)->is_dir);
    }
    // The root has no last path segment to take a name from, so its name is "/" itself.
    const Result<std::optional<RemoteEntry>> root =
        parse_propfind_item(multistatus(response("/", "<d:resourcetype><d:collection/></d:resourcetype>")), "/", "https://server:443");
    ASSERT_TRUE(root && *root);
    EXPECT_TRUE((*root)->is_dir);
    EXPECT_EQ((*root)->name, "/");
    // Text that is not XML is an error, not an empty optional, so a caller can tell a broken
    // answer from an absent item.
    EXPECT_FALSE(parse_propfind_item("<<<", "/x", "https://server:443"));
}

TEST(RemoteWebDavParse, ElementsPropertiesAndTextAsTheAnswerWritesThem) {
    // Any prefix or none, any letter case; "collection" anywhere in the response; two hrefs join;
    // sizes with white space parse, others leave 0; display names keep their spaces.
    const std::string answer =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?><multistatus xmlns=\"DAV:\">"
        "<RESPONSE><HREF>/d/up</HREF><X:PROP xmlns:X=\"DAV:\"><X:GetContentLength>\n 42 \n</X:GetContentLength>"
        "<x:displayname>  spaced\n</x:displayname></X:PROP><z:COLLECTION xmlns:z=\"urn:z\"/></RESPONSE>"
        "<response><href>/d/two</href><href>parts</href><getcontentlength>-5</getcontentlength></response>"
        "<response><href>/d/word</href><getcontentlength>12 bytes</getcontentlength>"
        "<getlastmodified>Sunday, 06-Nov-94 08:49:37 GMT</getlastmodified></response>"
        "<response><href><![CDATA[/d/cdata]]>/d/text</href></response>"
        "</multistatus>";
    const Result<SafeListing> listed = parse_propfind_multistatus(answer, "/d", "http://h:80");
    ASSERT_TRUE(listed) << listed.error();
    // Character data in CDATA sections is left out of an href. The last response holds "/d/cdata"
    // in CDATA followed by "/d/text"; were both read, the path would be "/d/cdata/d/text", too
    // deep for a child of "/d", and "text" would not be listed. "twoparts" comes from "/d/two"
    // joined to "parts".
    EXPECT_EQ(names_of(*listed), (std::vector<std::string>{"up", "twoparts", "word", "text"}));
    EXPECT_EQ(listed->entries[0].size, 42u);
    // The collection element here stands outside the property element and belongs to another
    // namespace, yet it still marks the entry as a folder: only the local name counts.
    EXPECT_TRUE(listed->entries[0].is_dir);
    EXPECT_EQ(listed->entries[0].display_name, "  spaced\n");
    // "-5" is not clamped or wrapped round to a huge unsigned number, and "12 bytes" below is not
    // read as 12: a size is either a whole number or 0.
    EXPECT_EQ(listed->entries[1].size, 0u);
    EXPECT_EQ(listed->entries[2].size, 0u);
    EXPECT_FALSE(listed->entries[2].modified);
}

TEST(RemoteWebDavParse, MalformedAnswersFailAndEmptyOnesListNothing) {
    const Result<SafeListing> mismatch = parse_propfind_multistatus("<multistatus><response></multistatus>", "/", "http://h:80");
    ASSERT_FALSE(mismatch);
    // rfind with start position 0 can match only at the beginning, so this tests the prefix and
    // leaves the parser's own detail after it free to change.
    EXPECT_EQ(mismatch.error().rfind("ill-formed document: ", 0), 0u) << mismatch.error();
    const Result<SafeListing> html = parse_propfind_multistatus("<html><body><p>Oops</body></html>", "/", "http://h:80");
    ASSERT_FALSE(html);
    const Result<SafeListing> garbage = parse_propfind_multistatus("<<<>>>", "/", "http://h:80");
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().rfind("syntax error: ", 0), 0u) << garbage.error();
    // No text, blank text and a well-formed document without responses all count as an empty
    // listing, unlike the broken documents above.
    for (const char* empty : {"", "   \n", "<?xml version=\"1.0\"?><other/>"}) {
        const Result<SafeListing> none = parse_propfind_multistatus(empty, "/", "http://h:80");
        ASSERT_TRUE(none) << empty;
        EXPECT_TRUE(none->entries.empty());
    }
}

// Each level repeats the one before ten times, so expanding "&c;" would give 1000 letters, and
// "&ext;" would pull in a local file. The document type is accepted, but both references stay in
// the name as literal text. Only the character references and the predefined entity are decoded:
// "&#65;" to A, "&#x42;" to B and "&lt;" to "<".
TEST(RemoteWebDavParse, EntitiesAreNeverExpandedBeyondThePredefinedOnes) {
    const std::string bomb =
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
        "<multistatus><response><href>/d/n&c;&ext;&#65;&#x42;&lt;</href></response></multistatus>";
    const Result<SafeListing> listed = parse_propfind_multistatus(bomb, "/d", "http://h:80");
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->entries.size(), 1u);
    EXPECT_EQ(listed->entries[0].name, "n&c;&ext;AB<");
}

TEST(RemoteWebDavParse, HttpDates) {
    struct Case {
        const char* text;
        std::int64_t seconds;  // -1: none
    };
    // The weekday is not checked, and day and time fields beyond their range carry over instead of
    // failing. Day 45 of January is 31 days plus 14, so 14 February; day 0 of March is the last of
    // February, the 29th in 2024. Month names must match in letter case, and numbers too large for
    // their field give no date.
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"  Sun, 06 Nov 1994 08:49:37 +0200 ", 784111777},  // the zone is not read
        {"Xyz, +6 Nov 1994 08:49:37 GMT", 784111777},
        {"Mon, 45 Jan 2024 00:00:00 GMT", days_from_civil(2024, 2, 14) * 86400},
        {"Mon, 00 Mar 2024 25:61:61 GMT", days_from_civil(2024, 2, 29) * 86400 + 25 * 3600 + 61 * 60 + 61},
        {"Sunday, 06-Nov-94 08:49:37 GMT", -1},
        {"Sun Nov  6 08:49:37 1994", -1},
        {"1994-11-06T08:49:37Z", -1},
        {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Sun, 06 nov 1994 08:49:37 GMT", -1},
        {"Sun, 06 Nov -1994 08:49:37 GMT", -1},
        {"Sun, 06 Nov 1994 08:49 GMT", -1},
        {"Sun, 06 Nov 1994 08:49:37:00 GMT", -1},
        {"Sun, 99999999999999999999 Nov 1994 08:49:37 GMT", -1},
        {"Sun, 06 Nov 99999999999 08:49:37 GMT", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        const std::optional<FileTime> t = parse_http_date(c.text);
        // -1 can stand for "none" because times before 1970 are refused: the case one second
        // before the epoch would be -1 itself, while the epoch is accepted as 0.
        if (c.seconds < 0) {
            EXPECT_FALSE(t) << c.text;
        } else {
            ASSERT_TRUE(t) << c.text;
            EXPECT_EQ(unix_seconds_of(*t), c.seconds) << c.text;
        }
    }
}

TEST(RemoteWebDavParse, UrlsStatusTextsAndTheRequestBody) {
    // Paths go in unencoded, so a literal "%" becomes "%25"; passing an already encoded path would
    // encode it twice. Slashes are kept as separators, doubled and final ones included, and an
    // empty path adds nothing to the base.
    const std::string base = "https://h:443";
    EXPECT_EQ(webdav_url_for_path(base, "/"), base + "/");
    EXPECT_EQ(webdav_url_for_path(base, "/Reports/Q1 plan.pdf"), base + "/Reports/Q1%20plan.pdf");
    EXPECT_EQ(webdav_url_for_path(base, "/Photos/\xc3\xa9t\xc3\xa9/"), base + "/Photos/%C3%A9t%C3%A9/");
    EXPECT_EQ(webdav_url_for_path(base, "/a b/c%d"), base + "/a%20b/c%25d");
    EXPECT_EQ(webdav_url_for_path(base, "/a//b?#&+:"), base + "/a//b%3F%23%26%2B%3A");
    EXPECT_EQ(webdav_url_for_path(base, ""), base);
    // A relative path starts at the server's root: it can never run into the port.
    EXPECT_EQ(webdav_url_for_path(base, "1/x"), base + "/1/x");

    EXPECT_EQ(http_status_text(401), "HTTP 401 Unauthorized");
    EXPECT_EQ(http_status_text(412), "HTTP 412 Precondition Failed");
    EXPECT_EQ(http_status_text(599), "HTTP 599 <unknown status code>");
    // Pins the exact length of the body, so any edit to it, even of white space, has to be matched
    // here.
    EXPECT_EQ(propfind_request_body.size(), 197u);
}

}  // namespace
}  // namespace quennel::test
