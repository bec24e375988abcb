#include <gtest/gtest.h>

#include "text/IdGlobal.h"

#include <cmath>
#include <string>
#include <vector>

#include "http/IdHTTPHeaderInfo.h"
#include "errors/IdException.h"
#include "text/RunTime.h"

namespace tarvex {
namespace {

// Copies the entries into a vector so that one EXPECT_EQ checks count, order and text together.
std::vector<std::string> linesOf(const TStrings& list) {
    return std::vector<std::string>(list.begin(), list.end());
}

// Appends to whatever lines the record already holds and parses once, after the last one is in.
// The result is the caller's own record, not a copy.
TIdHTTPRequestInfo& parsed(TIdHTTPRequestInfo& request, std::initializer_list<const char*> lines) {
    for (const char* line : lines) {
        request.HeaderLines().Add(line);
    }
    request.ParseHeaderLines();
    return request;
}

TEST(RequestRecordTest, FreshRecordDefaults) {
    TIdHTTPRequestInfo request;
    // -1 stands for an unknown length, which keeps it distinct from a real length of 0.
    EXPECT_EQ(request.ContentLength(), -1);
    EXPECT_FALSE(request.ContentLengthKnown());
    EXPECT_EQ(request.ContentType(), "text/html");
    EXPECT_EQ(request.Accept(), "text/html, */*");
    EXPECT_EQ(request.UserAgent(), "Mozilla/3.0 (compatible; Tarvex Library)");
    EXPECT_EQ(request.HeaderLines().Count(), 0);
    EXPECT_EQ(request.RequestCookies().Count(), 0u);
    EXPECT_EQ(request.PostedBody(), nullptr);
}

// Each text field comes from its own header: every header carries a value of its own,
// so a field read from a neighbour's header shows.
TEST(RequestRecordTest, EachFieldIsReadFromItsOwnHeader) {
    TIdHTTPRequestInfo request;
    parsed(request, {"Accept: v-accept", "Accept-Charset: v-charset", "Accept-Encoding: v-encoding",
                     "Accept-Language: v-language", "Host: v-host", "From: v-from", "Referer: v-referer",
                     "User-Agent: v-agent", "Connection: v-connection", "Pragma: v-pragma",
                     "Content-Type: v-type", "Content-Encoding: v-content-encoding",
                     "Content-Language: v-content-language"});
    const std::pair<std::string, const char*> fields[] = {
        {request.Accept(), "v-accept"},
        {request.AcceptCharSet(), "v-charset"},
        {request.AcceptEncoding(), "v-encoding"},
        {request.AcceptLanguage(), "v-language"},
        {request.Host(), "v-host"},
        {request.From(), "v-from"},
        {request.Referer(), "v-referer"},
        {request.UserAgent(), "v-agent"},
        {request.Connection(), "v-connection"},
        {request.Pragma(), "v-pragma"},
        {request.ContentType(), "v-type"},
        {request.ContentEncoding(), "v-content-encoding"},
        {request.ContentLanguage(), "v-content-language"},
    };
    for (const auto& [value, expected] : fields) {
        EXPECT_EQ(value, expected);
    }
}

TEST(RequestRecordTest, ParsesHeaderFieldsAndTheirMissingForms) {
    TIdHTTPRequestInfo request;
    // The lower-case "content-length" shows that field names are matched without regard to case.
    parsed(request, {"Host: book.local:8093", "content-length: 17", "Accept-Language: ko", "Referer: http://x/",
                     "Content-Type: application/x-www-form-urlencoded", "Connection: keep-alive", "Pragma: no-cache",
                     "Date: Sun, 06 Nov 1994 08:49:37 GMT"});
    EXPECT_EQ(request.Host(), "book.local:8093");
    EXPECT_EQ(request.ContentLength(), 17);
    EXPECT_TRUE(request.ContentLengthKnown());
    EXPECT_EQ(request.AcceptLanguage(), "ko");
    EXPECT_EQ(request.Referer(), "http://x/");
    EXPECT_EQ(request.ContentType(), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.Connection(), "keep-alive");
    EXPECT_EQ(request.Pragma(), "no-cache");
    EXPECT_GT(request.Date(), 0);
    // Defaults are overwritten by what the request carries (here: nothing).
    EXPECT_EQ(request.Accept(), "");
    EXPECT_EQ(request.UserAgent(), "");

    struct Row {
        const char* line;
        std::int64_t length;
        bool known;
    };
    // A missing line and a non-numeric value both end as -1 and not known, while 0 counts as
    // known. Spaces around the number are ignored. 5000000000 lies above the 32-bit limit of
    // 4294967295, so the field has to stay 64 bits wide.
    const Row lengths[] = {{nullptr, -1, false}, {"Content-Length: abc", -1, false}, {"Content-Length: 0", 0, true},
                           {"Content-Length:  42 ", 42, true}, {"Content-Length: 5000000000", 5000000000, true}};
    for (const Row& row : lengths) {
        TIdHTTPRequestInfo r;
        if (row.line != nullptr) {
            r.HeaderLines().Add(row.line);
        }
        r.ParseHeaderLines();
        EXPECT_EQ(r.ContentLength(), row.length) << (row.line ? row.line : "no line");
        EXPECT_EQ(r.ContentLengthKnown(), row.known) << (row.line ? row.line : "no line");
        // None of the rows has a Content-Type line, so parsing must replace the "text/html"
        // default with an empty string.
        EXPECT_EQ(r.ContentType(), "") << (row.line ? row.line : "no line");
    }
}

// A served file's typed lines come between the entity's lines and the custom ones, in one
// order, the dates in GMT; a local LastModified is written the same way.
TEST(ResponseRecordTest, TypedLinesOfAServedFile) {
    TIdHTTPResponseInfo response(nullptr);
    response.SetContentLength(5);
    response.CustomHeaders().Add("X-Extra: 1");
    response.SetAcceptRanges("bytes");
    response.SetContentRange(TIdContentRange{5, 9, 10});
    response.SetETag("\"a-b\"");
    response.SetLastModifiedSecond(784111777);
    response.SetDateSecond(784111778);
    response.BuildHeaderLines();
    EXPECT_EQ(linesOf(response.HeaderLines()),
              (std::vector<std::string>{"Content-Type: text/html", "Content-Length: 5", "Accept-Ranges: bytes",
                                        "Content-Range: bytes 5-9/10", "ETag: \"a-b\"",
                                        "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT",
                                        "Date: Sun, 06 Nov 1994 08:49:38 GMT", "X-Extra: 1",
                                        "Server: Tarvex/2.0.3"}));

    TIdHTTPResponseInfo unsatisfiable(nullptr);
    unsatisfiable.SetContentRange(TIdContentRange{-1, -1, 10});
    unsatisfiable.SetLastModified(EncodeDate(1994, 11, 6) + EncodeTime(8, 49, 37, 0) + LocalUtcOffset());
    unsatisfiable.BuildHeaderLines();
    EXPECT_EQ(unsatisfiable.HeaderLines().HeaderValue("Content-Range"), "bytes */10");
    EXPECT_EQ(unsatisfiable.HeaderLines().HeaderValue("Last-Modified"), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(RequestRecordTest, ExpiresCountsSecondsFromNow) {
    TIdHTTPRequestInfo request;
    // The clock is read on both sides of the parse because the exact moment used inside is
    // unknown. Times count in days, so 90000 seconds adds 90000 / 86400, about 1.0417. The 1e-9
    // slack, under a tenth of a millisecond, absorbs floating-point rounding.
    const TDateTime before = Now();
    parsed(request, {"Expires: 90000"});
    const TDateTime after = Now();
    EXPECT_GE(request.Expires(), before + 90000.0 / 86400.0 - 1e-9);
    EXPECT_LE(request.Expires(), after + 90000.0 / 86400.0 + 1e-9);

    TIdHTTPRequestInfo back;
    // A negative count is accepted and gives a time in the past.
    parsed(back, {"Expires: -3600"});
    EXPECT_LT(back.Expires(), Now());
}

TEST(RequestRecordTest, DecodeParams) {
    struct Row {
        std::string text;
        std::vector<std::string> entries;
    };
    // Splitting at "&" comes before decoding, so "k=a%26b" stays one entry and becomes "k=a&b".
    // Likewise "+" turns into a space while "%2B" survives as a plus. Empty text gives no entries,
    // yet a trailing or doubled "&" gives an empty one. The last row passes its length, 10, to
    // keep the embedded NUL; decoding ends there, leaving "a=1" and "b".
    const Row rows[] = {
        {"", {}},
        {"a=1&b=2", {"a=1", "b=2"}},
        {"a=1&", {"a=1", ""}},
        {"a&&b", {"a", "", "b"}},
        {"x+y=%41%2B", {"x y=A+"}},
        {"k=a%26b&z", {"k=a&b", "z"}},
        {std::string("a=1&b\0=2&c", 10), {"a=1", "b"}},
    };
    for (const Row& row : rows) {
        TIdHTTPRequestInfo request;
        // This entry must be gone afterwards: decoding replaces the list instead of adding to it.
        request.ParamList().Add("stale");
        request.DecodeParams(row.text);
        EXPECT_EQ(linesOf(request.ParamList()), row.entries) << "text: " << row.text;
    }
}

TEST(ResponseRecordTest, StatusTexts) {
    struct Row {
        std::int32_t code;
        const char* text;
    };
    const Row rows[] = {{100, "Continue"},         {200, "OK"},
                        {203, "Non-authoritative Information"},
                        {206, "Partial Content"},  {302, "Moved Temporarily"},
                        {404, "Not Found"},        {405, "Method not allowed"},
                        {413, "Request Entity To Long"},
                        {414, "Request-URI Too Long"},
                        {500, "Internal Server Error"},
                        {504, "Gateway timeout"},  {505, "HTTP version not supported"},
                        {299, "Unknown Response Code"}, {300, "Unknown Response Code"},
                        {307, "Unknown Response Code"}, {402, "Unknown Response Code"}};
    for (const Row& row : rows) {
        TIdHTTPResponseInfo response(nullptr);
        response.SetCloseAfterResponse(false);
        response.SetStatusCode(row.code);
        EXPECT_EQ(response.StatusText(), row.text) << row.code;
        EXPECT_EQ(response.CloseAfterResponse(), row.code == 404) << row.code;
        EXPECT_EQ(response.Connection(), row.code == 404 ? "close" : "keep-alive") << row.code;
    }
}

TEST(ResponseRecordTest, FreshRecordAndHeaderLinesInOrder) {
    TIdHTTPResponseInfo response(nullptr);
    EXPECT_EQ(response.StatusCode(), 200);
    EXPECT_EQ(response.StatusText(), "OK");
    EXPECT_EQ(response.ContentType(), "text/html");
    EXPECT_EQ(response.ContentLength(), -1);
    EXPECT_EQ(response.Server(), "Tarvex/2.0.3");
    EXPECT_EQ(response.SoftwareName(), "Tarvex/2.0.3");
    EXPECT_TRUE(response.OwnsBodyStream());
    EXPECT_FALSE(response.HeaderSent());

    // An unset Connection and a length of -1 produce no lines at all.
    response.BuildHeaderLines();
    EXPECT_EQ(linesOf(response.HeaderLines()),
              (std::vector<std::string>{"Content-Type: text/html", "Server: Tarvex/2.0.3"}));

    // Clearing the flag also fills in Connection, hence the new "keep-alive" line. The second
    // build must start afresh, or the lines of the first would appear twice. Custom lines go
    // before Server, and the 300-character value stays on one line without folding.
    response.SetCloseAfterResponse(false);
    response.SetContentLength(1234);
    response.CustomHeaders().Add("Accept-Ranges: bytes");
    response.CustomHeaders().Add("X-Long: " + std::string(300, 'v'));
    response.BuildHeaderLines();
    EXPECT_EQ(linesOf(response.HeaderLines()),
              (std::vector<std::string>{"Connection: keep-alive", "Content-Type: text/html", "Content-Length: 1234",
                                        "Accept-Ranges: bytes", "X-Long: " + std::string(300, 'v'),
                                        "Server: Tarvex/2.0.3"}));
}

TEST(ResponseRecordTest, EntityLinesInTheirOrder) {
    TIdHTTPResponseInfo response(nullptr);
    response.SetConnection("close");
    response.SetContentVersion("1");
    response.SetContentEncoding("gzip");
    response.SetContentLanguage("ko");
    // Zero is a known length and must be written, unlike -1.
    response.SetContentLength(0);
    response.SetCacheControl("no-cache");
    response.SetPragma("no-cache");
    response.SetLocation("/elsewhere");
    response.BuildHeaderLines();
    EXPECT_EQ(linesOf(response.HeaderLines()),
              (std::vector<std::string>{"Connection: close", "Content-Version: 1", "Content-Encoding: gzip",
                                        "Content-Language: ko", "Content-Type: text/html", "Content-Length: 0",
                                        "Cache-control: no-cache", "Pragma: no-cache", "Server: Tarvex/2.0.3",
                                        "Location: /elsewhere"}));
}

TEST(ResponseRecordTest, BasicRealmTurnsTheAnswerIntoAChallenge) {
    TIdHTTPResponseInfo response(nullptr);
    // The realm is set before the body and length, yet the challenge still wins, because building
    // the lines replaces them. The 11 bytes of "secret page" give way to the 49-byte 401 page, and
    // Content-Length has to follow.
    response.SetBasicRealm("Book");
    response.SetBodyText("secret page");
    response.SetContentLength(11);
    response.BuildHeaderLines();
    EXPECT_EQ(response.StatusCode(), 401);
    EXPECT_EQ(response.StatusText(), "Unauthorized");
    EXPECT_EQ(response.BodyText(), "<HTML><BODY><B>401 Unauthorized</B></BODY></HTML>");
    EXPECT_EQ(response.HeaderLines().HeaderValue("WWW-Authenticate"), "Basic realm=\"Book\"");
    // The length announced is the challenge page's.
    EXPECT_EQ(response.HeaderLines().HeaderValue("Content-Length"), std::to_string(response.BodyText().size()));
}

TEST(ResponseRecordTest, BodyStreamOwnership) {
    // Declared outside the inner block so that it outlives the record that borrows it.
    TStringStream outside("kept");
    {
        TIdHTTPResponseInfo response(nullptr);
        // A raw pointer only lends the stream, while the unique_ptr overload below hands it over.
        // The record must not delete a borrowed stream, which here is a local object.
        response.SetBodyStream(&outside);
        EXPECT_FALSE(response.OwnsBodyStream());
        response.ReleaseBodyStream();
        EXPECT_EQ(response.BodyStream(), nullptr);
        response.SetBodyStream(std::make_unique<TStringStream>("owned"));
        EXPECT_TRUE(response.OwnsBodyStream());
    }
    EXPECT_EQ(outside.DataString(), "kept");
}

// The client-side directions, which the server itself never runs.
TEST(HeaderRecordClientSideTest, ResponseLinesToFieldsAndRequestFieldsToLines) {
    TIdResponseHeaderInfo response;
    response.HeaderLines().Add("Location: /next");
    response.HeaderLines().Add("Content-Range: bytes 100-199/1000");
    response.HeaderLines().Add("WWW-Authenticate: Basic realm=\"a\"");
    response.HeaderLines().Add("www-authenticate: Digest x");
    response.ParseHeaderLines();
    EXPECT_EQ(response.Location(), "/next");
    EXPECT_EQ(response.ContentRange().first, 100);
    EXPECT_EQ(response.ContentRange().last, 199);
    EXPECT_EQ(response.ContentRange().size, 1000);
    EXPECT_EQ(linesOf(response.WWWAuthenticate()), (std::vector<std::string>{"Basic realm=\"a\"", "Digest x"}));
    TIdResponseHeaderInfo bad;
    bad.HeaderLines().Add("Content-Range: bytes x-y/z");
    EXPECT_THROW(bad.ParseHeaderLines(), EConvertError);

    TIdRequestHeaderInfo request;
    request.SetHost("book.local");
    request.SetUsername("user");
    request.SetPassword("pa:ss");
    request.SetBasicAuthentication(true);
    request.BuildHeaderLines();
    EXPECT_EQ(linesOf(request.HeaderLines()),
              (std::vector<std::string>{"Content-Type: text/html", "Host: book.local", "Accept: text/html, */*",
                                        "User-Agent: Mozilla/3.0 (compatible; Tarvex Library)",
                                        "Authorization: Basic dXNlcjpwYTpzcw=="}));
}

}  // namespace
}  // namespace tarvex
