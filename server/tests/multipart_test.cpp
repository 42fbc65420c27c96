/*
 * Checks how an upload travels from request header to stored name: the boundary is read from the
 * Content-Type, the body is split at that boundary into parts, and a part's client-chosen filename
 * is turned into a name fit for storage. The parsing tests build bodies from small string helpers
 * that share one boundary, so a body is valid only when its pieces are joined in order and end
 * with the closing line. Malformed bodies must raise MultipartError, while a bad Content-Type
 * gives an empty optional. The name tests feed the result of storedFileName to isSafeFileName, so
 * the two must agree on which characters and lengths are allowed.
 */
#include "util/multipart.h"
#include "api/file_names.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using zano::api::isSafeFileName;
using zano::api::storedFileName;
using zano::util::boundaryFromContentType;
using zano::util::kMaxMultipartParts;
using zano::util::MultipartError;
using zano::util::parseMultipart;
using zano::util::Part;

// The value itself starts with four dashes, so a delimiter line in these bodies starts with six.
// It is 28 characters long, and the truncation offsets and the boundary prefix used below depend
// on its length.
const std::string kBoundary = "----formdata-zano-0123456789";

// Gives one text part, from its delimiter line to the CRLF after the value. That last CRLF belongs
// to the next delimiter and not to the value, so another part or a closing line must follow. Name
// and value are inserted unescaped.
std::string field(const std::string& name, const std::string& value) {
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
           "\r\n";
}

// Like field(), but with a filename and a Content-Type. The filename goes between the quotes as
// given, so a caller who wants a quote inside it must pass the backslash too.
std::string file(const std::string& name, const std::string& filename, const std::string& type,
                 const std::string& data) {
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" +
           filename + "\"\r\nContent-Type: " + type + "\r\n\r\n" + data + "\r\n";
}

// The two dashes after the boundary mark the end of the form. The CRLF behind them is optional to
// the parser, and the truncation test relies on it being exactly the last two bytes.
std::string closing() {
    return "--" + kBoundary + "--\r\n";
}

// A part with hand-written headers, for Content-Disposition edge cases.
std::string withHeaders(const std::string& headers, const std::string& data = "x") {
    // Unlike field() and file(), this adds the closing line itself, so the result is a whole body
    // with one part and nothing should be appended to it.
    return "--" + kBoundary + "\r\n" + headers + "\r\n\r\n" + data + "\r\n" + closing();
}

// A missing, malformed or ambiguous boundary gives nullopt and no exception. The length limit is
// inclusive: 70 characters pass and 71 do not. Two boundary parameters are refused instead of one
// being picked, and parameter names and the media type match in either case.
TEST(MultipartBoundary, ReadsTheBoundaryOfFormData) {
    struct Case {
        std::string contentType;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"multipart/form-data; boundary=abc", "abc"},
        {"Multipart/Form-Data; Boundary=abc", "abc"},
        {"multipart/form-data;boundary=\"a b:c=d?\"", "a b:c=d?"},
        {"multipart/form-data; charset=utf-8; boundary=----x'()+_,-./:=?", "----x'()+_,-./:=?"},
        {"multipart/form-data; boundary=abc ; charset=utf-8", "abc"},
        {"  multipart/form-data  ;  boundary = abc  ", "abc"},
        {"multipart/form-data; boundary=" + std::string(70, 'b'), std::string(70, 'b')},
        {"multipart/form-data; boundary=" + std::string(71, 'b'), std::nullopt},
        {"multipart/form-data", std::nullopt},
        {"multipart/form-data; boundary=", std::nullopt},
        {"multipart/form-data; boundary=\"\"", std::nullopt},
        {"multipart/form-data; boundary=\"abc ", std::nullopt},
        {"multipart/form-data; boundary=\"abc \"", std::nullopt},  // may not end with a space
        {"multipart/form-data; boundary=a\"b", std::nullopt},
        {"multipart/form-data; boundary=a;b", std::nullopt},  // "b" is a parameter without a value
        {"multipart/form-data; boundary=a\r\nb", std::nullopt},
        {"multipart/form-data; boundary=abc; boundary=def", std::nullopt},
        {"multipart/mixed; boundary=abc", std::nullopt},
        {"application/json", std::nullopt},
        {"", std::nullopt},
        {"multipart/form-data; boundary", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(boundaryFromContentType(c.contentType), c.expected) << c.contentType;
    }
}

TEST(Multipart, ParsesFieldsJsonPayloadAndFiles) {
    // The explicit length of 16 keeps the three NUL bytes; built from the literal alone, the
    // string would stop at the first one, after 8 bytes.
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const std::string body = field("name", "Coffee beans") + field("@jsonPayload", R"({"tags":["a","b"]})") +
                             file("images", "My Photo.PNG", "image/png", png) + field("price", "") +
                             closing();
    const auto parts = parseMultipart(body, kBoundary);
    ASSERT_EQ(parts.size(), 4u);

    EXPECT_EQ(parts[0].name, "name");
    EXPECT_EQ(parts[0].data, "Coffee beans");
    // An absent filename is what tells a text field from a file, so it must stay nullopt and not
    // become an empty string.
    EXPECT_FALSE(parts[0].filename.has_value());
    EXPECT_EQ(parts[0].contentType, "");

    EXPECT_EQ(parts[1].name, "@jsonPayload");
    // The parser hands the JSON over as plain text; the special field name changes nothing at this
    // level.
    EXPECT_EQ(parts[1].data, R"({"tags":["a","b"]})");

    EXPECT_EQ(parts[2].name, "images");
    EXPECT_EQ(parts[2].filename, "My Photo.PNG");
    EXPECT_EQ(parts[2].contentType, "image/png");
    EXPECT_EQ(parts[2].data, png);

    EXPECT_EQ(parts[3].name, "price");
    // A field with an empty value still yields a part, so a form can send a blank value and have
    // it told apart from a field that was not sent.
    EXPECT_EQ(parts[3].data, "");
}

// Spaces and tabs after a boundary are skipped, both on an opening line and on the final one. The
// epilogue holds a further boundary line followed by text that is no header: parsing must stop at
// the final boundary, or this body would be refused as malformed.
TEST(Multipart, IgnoresPreambleEpilogueAndTransportPadding) {
    const std::string body = "This is a preamble.\r\n--" + kBoundary + " \t\r\n" +
                             "Content-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + "--" + kBoundary +
                             "--  \r\nThis is the epilogue.\r\n--" + kBoundary + "\r\nnot a part";
    const auto parts = parseMultipart(body, kBoundary);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "a");
    EXPECT_EQ(parts[0].data, "1");
}

// The first line continues with "garbage" after the boundary, so it opens no part. The headers and
// data below it are skipped as preamble until field() supplies a real delimiter, and "hidden" must
// not appear in the result.
TEST(Multipart, ALineThatOnlyStartsWithTheBoundaryIsPreamble) {
    const std::string body = "--" + kBoundary +
                             "garbage\r\nContent-Disposition: form-data; name=\"hidden\"\r\n\r\nx\r\n" +
                             field("a", "1") + closing();
    const auto parts = parseMultipart(body, kBoundary);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "a");
}

TEST(Multipart, FinalBoundaryMayEndTheBodyWithoutCrlf) {
    const std::string body = field("a", "1") + "--" + kBoundary + "--";
    const auto parts = parseMultipart(body, kBoundary);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].data, "1");
}

// A final boundary with no part before it is a valid empty form. A body of zero bytes is not, as
// RejectsMalformedBodies shows.
TEST(Multipart, EmptyFormHasNoParts) {
    EXPECT_TRUE(parseMultipart("--" + kBoundary + "--\r\n", kBoundary).empty());
}

// A delimiter needs a CRLF, two dashes, the exact boundary and then only padding or the final
// marker on its line. Each payload breaks one of these conditions or ends in bytes that resemble a
// delimiter's start, and must come back byte for byte.
TEST(Multipart, KeepsBinaryDataThatLooksLikeBoundaries) {
    const std::vector<std::string> payloads = {
        "line1\r\nline2\r\n",
        "\r\n\r\n",
        "data--" + kBoundary,                          // no CRLF before it: not a delimiter
        "x\r\n--" + kBoundary + "X\r\nmore",           // longer boundary on the line
        "x\r\n--" + kBoundary + "--and-more\r\ny",     // final marker followed by text
        "x\r\n--" + kBoundary.substr(0, 10) + "\r\n",  // a prefix of the boundary
        "x\r\n-" + kBoundary + "\r\n",
        std::string("\0\xff\r\n\0", 5),
        "\r\n--",
    };
    for (const auto& payload : payloads) {
        const std::string body =
            file("doc", "a.bin", "application/octet-stream", payload) + field("b", "2") + closing();
        std::vector<Part> parts;
        ASSERT_NO_THROW(parts = parseMultipart(body, kBoundary)) << payload;
        ASSERT_EQ(parts.size(), 2u) << payload;
        // Only the one CRLF in front of the delimiter is removed. The payload "line1\r\nline2\r\n"
        // is followed by the CRLF from file(), so two stand before the boundary and the first must
        // remain in the data.
        EXPECT_EQ(parts[0].data, payload);
        EXPECT_EQ(parts[1].data, "2");
    }
}

// In quoted values a backslash is dropped only before a quote or another backslash, so
// C:\dir\a.txt keeps its own. A filename* value is percent-decoded and converted to UTF-8, so the
// ISO-8859-1 byte E9 becomes C3 A9, and it wins over a plain filename in the same header.
TEST(Multipart, ReadsContentDispositionParameters) {
    struct Case {
        std::string headers;
        std::string name;
        std::optional<std::string> filename;
        std::string contentType;
    };
    const std::vector<Case> cases = {
        {"Content-Disposition: form-data; name=\"a\"", "a", std::nullopt, ""},
        {"content-disposition: FORM-DATA; NAME=a", "a", std::nullopt, ""},
        {"Content-Disposition: form-data; name=\"a\"; filename=\"\"", "a", "", ""},
        {"Content-Disposition: form-data; name=\"say \\\"hi\\\"\"", "say \"hi\"", std::nullopt, ""},
        {"Content-Disposition: form-data; name=\"a;b\"; filename=\"c;d.txt\"", "a;b", "c;d.txt", ""},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"C:\\dir\\a.txt\"", "f", "C:\\dir\\a.txt",
         ""},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"back\\\\slash\"", "f", "back\\slash", ""},
        {"Content-Disposition: form-data; name=\"f\"; filename*=UTF-8''%E2%82%AC%20rates.txt", "f",
         "\xE2\x82\xAC rates.txt", ""},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"fallback.txt\"; filename*=utf-8'en'real.txt",
         "f", "real.txt", ""},
        {"Content-Disposition: form-data; name=\"f\"; filename*=iso-8859-1''caf%E9.txt", "f",
         "caf\xC3\xA9.txt", ""},
        {"Content-Type: text/plain; charset=utf-8\r\nContent-Disposition: form-data; name=\"t\"", "t",
         std::nullopt, "text/plain; charset=utf-8"},
        {"X-Extra: 1\r\nContent-Disposition: form-data; name=\"x\"; unknown=\"y\"", "x", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        std::vector<Part> parts;
        ASSERT_NO_THROW(parts = parseMultipart(withHeaders(c.headers), kBoundary)) << c.headers;
        ASSERT_EQ(parts.size(), 1u) << c.headers;
        EXPECT_EQ(parts[0].name, c.name) << c.headers;
        // Compares optionals, so filename="" (present but empty) and no filename at all count as
        // different results.
        EXPECT_EQ(parts[0].filename, c.filename) << c.headers;
        EXPECT_EQ(parts[0].contentType, c.contentType) << c.headers;
        EXPECT_EQ(parts[0].data, "x") << c.headers;
    }
}

TEST(Multipart, RejectsMalformedBodies) {
    // The truncated cases are cut from this body at offsets found by searching it, so "hello" and
    // name="f" must each occur in it only once.
    const std::string good = field("a", "1") + file("f", "x.txt", "text/plain", "hello") + closing();
    const std::string dash = "--" + kBoundary;
    struct Case {
        const char* what;
        std::string body;
    };
    // Cutting 6 bytes from the end of the good body removes the final "--", its CRLF and the last
    // two boundary characters, leaving a line that is no delimiter. The cut at "hello" plus 3
    // leaves the data "hel" with no boundary after it.
    const std::vector<Case> cases = {
        {"empty body", ""},
        {"garbage", "garbage without any boundary"},
        {"binary garbage", std::string("\0\r\n--\xff", 6)},
        {"only an opening boundary", dash + "\r\n"},
        {"truncated after headers", good.substr(0, good.find("hello"))},
        {"truncated in data", good.substr(0, good.find("hello") + 3)},
        {"truncated in final boundary", good.substr(0, good.size() - 6)},
        {"truncated in headers", good.substr(0, good.find("name=\"f\"") + 4)},
        {"no final boundary", field("a", "1")},
        {"non-final boundary at the very end", field("a", "1") + dash},
        {"header section without blank line",
         dash + "\r\nContent-Disposition: form-data; name=\"a\"\r\n" + closing()},
        {"no headers", dash + "\r\n\r\nvalue\r\n" + closing()},
        {"empty part", dash + "\r\n" + closing()},
        {"missing Content-Disposition", withHeaders("Content-Type: text/plain")},
        {"two Content-Dispositions",
         withHeaders(
             "Content-Disposition: form-data; name=\"a\"\r\nContent-Disposition: form-data; name=\"b\"")},
        {"not form-data", withHeaders("Content-Disposition: attachment; name=\"a\"")},
        {"missing semicolon", withHeaders("Content-Disposition: form-data name=\"a\"")},
        {"no name", withHeaders("Content-Disposition: form-data; filename=\"a.txt\"")},
        {"empty name", withHeaders("Content-Disposition: form-data; name=\"\"")},
        {"name twice", withHeaders("Content-Disposition: form-data; name=\"a\"; name=\"b\"")},
        {"unterminated quote", withHeaders("Content-Disposition: form-data; name=\"a")},
        {"text after quoted value", withHeaders("Content-Disposition: form-data; name=\"a\"b")},
        {"parameter without value", withHeaders("Content-Disposition: form-data; name")},
        {"header line without colon", withHeaders("Content-Disposition form-data; name=\"a\"")},
        {"header with empty name", withHeaders(": x\r\nContent-Disposition: form-data; name=\"a\"")},
        {"folded header", withHeaders("Content-Disposition: form-data;\r\n name=\"a\"")},
        {"bare LF inside header", withHeaders("Content-Disposition: form-data; name=\"a\nb\"")},
        {"bad filename* escape",
         withHeaders("Content-Disposition: form-data; name=\"f\"; filename*=UTF-8''%zz")},
        {"filename* without charset",
         withHeaders("Content-Disposition: form-data; name=\"f\"; filename*=a.txt")},
        {"filename* unknown charset",
         withHeaders("Content-Disposition: form-data; name=\"f\"; filename*=koi8-r''a.txt")},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(parseMultipart(c.body, kBoundary), MultipartError) << c.what;
    }
    // Shows that the uncut body parses, so the truncated cases above fail because of the cut and
    // not because of a mistake in the body they share.
    EXPECT_NO_THROW(parseMultipart(good, kBoundary));
}

// These are the kinds of boundary that boundaryFromContentType also refuses: empty, 71 characters,
// containing CRLF, and ending with a space. A caller that gets its boundary some other way sees
// MultipartError.
TEST(Multipart, RejectsInvalidBoundaryArgument) {
    const std::string body = field("a", "1") + closing();
    for (const std::string& boundary :
         {std::string(""), std::string(71, 'b'), std::string("a\r\nb"), std::string("ends ")}) {
        EXPECT_THROW(parseMultipart(body, boundary), MultipartError) << boundary;
    }
}

// The limit is inclusive: exactly kMaxMultipartParts parts are accepted and one more makes the
// whole body fail, with no shortened list returned. The body is kept without its closing line so
// that it can be finished both ways.
TEST(Multipart, LimitsTheNumberOfParts) {
    std::string body;
    for (std::size_t i = 0; i < kMaxMultipartParts; ++i) {
        body += field("f" + std::to_string(i), "v");
    }
    EXPECT_EQ(parseMultipart(body + closing(), kBoundary).size(), kMaxMultipartParts);
    EXPECT_THROW(parseMultipart(body + field("one-more", "v") + closing(), kBoundary), MultipartError);
}

// Every prefix of a valid body is rejected, except the one that still ends with the final
// boundary; none may crash or throw anything but MultipartError.
TEST(Multipart, EveryTruncationIsHandled) {
    // Holds a preamble, an escaped quote in a filename and a CRLF inside the data, so that cuts
    // also fall in the middle of these.
    const std::string body =
        "pre\r\n" + field("a", "1") + file("f", "x\\\".txt", "text/plain", "he\r\nllo") + closing();
    const std::size_t withoutFinalCrlf = body.size() - 2;
    for (std::size_t length = 0; length <= body.size(); ++length) {
        // Two lengths count as complete: the full body, and the body without its last CRLF. One
        // byte short of full leaves a lone CR after the final marker, and that must be rejected.
        const bool complete = length == body.size() || length == withoutFinalCrlf;
        try {
            const auto parts = parseMultipart(std::string_view(body).substr(0, length), kBoundary);
            EXPECT_TRUE(complete) << "a truncated body parsed at length " << length;
            ASSERT_EQ(parts.size(), 2u);
            EXPECT_EQ(parts[1].filename, "x\".txt");
            EXPECT_EQ(parts[1].data, "he\r\nllo");
        } catch (const MultipartError&) {
            EXPECT_FALSE(complete) << "a complete body was rejected at length " << length;
        }
    }
}

// Returns the ten random characters of a stored name, or an empty string if the name is not base,
// underscore, ten characters and extension. The 11 is the underscore plus those ten:
// my_photo_k3v9x0a2bq.PNG has 8 + 11 + 4 = 23 characters. Checking the size first also keeps the
// later subtraction from wrapping below zero.
std::string randomPartOf(const std::string& storedName, const std::string& base, const std::string& ext) {
    if (storedName.size() != base.size() + 11 + ext.size() || storedName.rfind(base + "_", 0) != 0 ||
        storedName.substr(storedName.size() - ext.size()) != ext) {
        return {};
    }
    return storedName.substr(base.size() + 1, 10);
}

// The extension starts at the last dot, unless a slash follows that dot; it keeps its case, loses
// disallowed characters and is cut to 20 characters, dot included. In the base, runs of other
// characters become one underscore, and a capital after a small letter or digit starts a new word.
// The base is cut to 100: 99 letters plus "_b" leave a trailing underscore, which is dropped,
// giving 99.
TEST(StoredFileName, SnakeCasesBaseAndKeepsExtension) {
    struct Case {
        std::string original;
        std::string base;
        std::string extension;
    };
    const std::vector<Case> cases = {
        {"My Photo.PNG", "my_photo", ".PNG"},
        {"report.final.pdf", "report_final", ".pdf"},
        {"  --Hello,  World!!--.txt", "hello_world", ".txt"},
        {"MyPhoto.jpg", "my_photo", ".jpg"},
        {"HTMLPage2Export.html", "htmlpage2_export", ".html"},
        {"noext", "noext", ""},
        {"trailing.", "trailing", ""},
        {"archive.tar.gz", "archive_tar", ".gz"},
        {"weird.t@x!t", "weird", ".txt"},
        {"long-ext.abcdefghijklmnopqrstuvwxyz", "long_ext", ".abcdefghijklmnopqrs"},
        {"keep.a*b-c+d=e#f_g", "keep", ".a*b-c+d=e#f_g"},
        {"../../etc/passwd", "etc_passwd", ""},
        {"..\\..\\windows\\system.ini", "windows_system", ".ini"},
        {"dir.v2/file", "dir_v2_file", ""},
        {"C:\\Users\\me\\cv.docx", "c_users_me_cv", ".docx"},
        {"caf\xC3\xA9 menu.pdf", "caf_menu", ".pdf"},
        {std::string(150, 'a') + ".txt", std::string(100, 'a'), ".txt"},
        {std::string(99, 'a') + " b.txt", std::string(99, 'a'), ".txt"},  // cut right after a separator
    };
    for (const auto& c : cases) {
        const std::string stored = storedFileName(c.original);
        const std::string random = randomPartOf(stored, c.base, c.extension);
        // A name of the wrong shape gives an empty string from randomPartOf, which fails this
        // match too, so one check covers the base, the extension and the random part.
        EXPECT_TRUE(std::regex_match(random, std::regex("[A-Za-z0-9]{10}")))
            << c.original << " -> " << stored;
        EXPECT_TRUE(isSafeFileName(stored)) << stored;
    }
}

// Bases of up to two characters, including those with nothing usable left, get ten random
// characters added before the usual underscore and random part. So "a.txt" becomes a name of 1 +
// 10 + 1 + 10 + 4 = 26 characters. A four-character base such as "keep" is left unpadded in the
// test above.
TEST(StoredFileName, PadsShortBasesWithRandomCharacters) {
    for (const char* original :
         {"a.txt", "ab.txt", ".txt", "...txt", "\xE2\x82\xAC.txt", "", "/", "..", ".hidden", "__.txt"}) {
        const std::string stored = storedFileName(original);
        EXPECT_TRUE(std::regex_match(
            stored, std::regex("[a-z0-9_]*[A-Za-z0-9]{10}_[A-Za-z0-9]{10}(\\.[A-Za-z0-9]+)?")))
            << original << " -> " << stored;
        EXPECT_TRUE(isSafeFileName(stored)) << original << " -> " << stored;
    }
    // The pattern in the loop would accept a name that lost its base, so this pins down that the
    // original "a" stays in front of the padding.
    EXPECT_TRUE(
        std::regex_match(storedFileName("a.txt"), std::regex("a[A-Za-z0-9]{10}_[A-Za-z0-9]{10}\\.txt")));
}

// Base and extension are the same for all 100 names, so only the random part can tell them apart.
// A repeated name would leave the set with fewer than 100 entries.
TEST(StoredFileName, IsUniquePerUpload) {
    std::set<std::string> names;
    for (int i = 0; i < 100; ++i) {
        names.insert(storedFileName("same.png"));
    }
    EXPECT_EQ(names.size(), 100u);
}

TEST(StoredFileName, HostileNamesStaySafe) {
    // The name with an embedded NUL is given its length of 13, since otherwise the string would
    // end at "evil.php" and the NUL would never reach storedFileName.
    for (const std::string& original :
         {std::string("../../../../etc/passwd"), std::string("..%2F..%2Fetc"),
          std::string("/absolute/path.sh"), std::string("a/../../b.png"), std::string(".."), std::string("."),
          std::string("x/.."), std::string("name.\r\n.php"), std::string("evil.php\0.png", 13),
          std::string("a.%2e%2e"), std::string(5000, '.'), std::string(5000, '/') + "x.png",
          std::string("\xff\xfe.\xff")}) {
        const std::string stored = storedFileName(original);
        EXPECT_TRUE(isSafeFileName(stored)) << stored;
        // The checks from here on state the path rules directly, so a slash or a double dot is
        // caught even if isSafeFileName were to let it through.
        EXPECT_EQ(stored.find('/'), std::string::npos) << stored;
        EXPECT_EQ(stored.find('\\'), std::string::npos) << stored;
        EXPECT_EQ(stored.find(".."), std::string::npos) << stored;
        EXPECT_NE(stored.front(), '.') << stored;
        // The longest possible name is a base of 100, an underscore with ten random characters,
        // and an extension of 20 with its dot: 131 in all, well below the 255 that isSafeFileName
        // accepts.
        EXPECT_LE(stored.size(), 100u + 11u + 20u) << stored;
    }
}

// A name must have 1 to 255 bytes, must not start with a dot or contain two dots in a row, and may
// use only ASCII letters, digits and a few marks. The percent sign is refused as well, so a%2Fb
// cannot turn into a path if something decodes it later.
TEST(SafeFileName, AcceptsOnlyPlainNames) {
    struct Case {
        std::string name;
        bool safe;
    };
    const std::vector<Case> cases = {
        {"my_photo_k3v9x0a2bq.PNG", true},
        {"a", true},
        {"a.b.c", true},
        {"x*-+=#_.9", true},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {"", false},
        {".", false},
        {"..", false},
        {".hidden", false},
        {"a..b", false},
        {"a/b", false},
        {"a\\b", false},
        {"../a", false},
        {"a b", false},
        {"a%2Fb", false},
        {std::string("a\0b", 3), false},
        {"caf\xC3\xA9", false},
        {"a:b", false},
        {"a\r\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSafeFileName(c.name), c.safe) << c.name;
    }
}

}  // namespace
