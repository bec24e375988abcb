#include "readahead/ReadAhead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/IdHTTPHeaderInfo.h"
#include "book/DocumentFiles.h"
#include "test_support/TempFolder.h"
#include "test_support/WaitUntil.h"
#include "text/Streams.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;

// A drive with a delay per read that notes each read it serves: the file system seam of
// reading ahead, standing in for a slow disc. Document names are the paths.
class SlowDrive : public ReadAheadFiles {
public:
    struct Read {
        std::string path;
        std::int64_t offset;
    };

    explicit SlowDrive(std::chrono::milliseconds delay) : delay_(delay) {}

    void add(const std::string& name, std::string bytes) { files_[name] = std::move(bytes); }

    std::optional<std::string> Resolve(std::string_view name) override {
        const auto it = files_.find(std::string(name));
        return it == files_.end() ? std::nullopt : std::optional<std::string>(it->first);
    }
    std::unique_ptr<TStream> Open(const std::string& path) override {
        return std::make_unique<Stream>(*this, files_.at(path), path);
    }

    std::vector<Entry> List(const std::string& folder, std::size_t) override {
        std::vector<Entry> entries;
        for (const auto& [path, bytes] : files_) {
            if (!path.starts_with(folder)) continue;
            const std::string rest = path.substr(folder.size());
            const std::size_t slash = rest.find('/');
            if (slash == std::string::npos) {
                entries.push_back({rest, static_cast<std::int64_t>(bytes.size()), true});
            } else if (entries.empty() || entries.back().name != rest.substr(0, slash)) {
                entries.push_back({rest.substr(0, slash), 0, false});
            }
        }
        return entries;
    }

    std::vector<Read> reads() {
        const std::lock_guard<std::mutex> guard(lock_);
        return reads_;
    }
    std::size_t readCount() { return reads().size(); }
    // Each file in the order its first read came.
    std::vector<std::string> order() {
        std::vector<std::string> order;
        for (const Read& r : reads()) {
            if (r.offset == 0) order.push_back(r.path);
        }
        return order;
    }

private:
    class Stream : public TStream {
    public:
        Stream(SlowDrive& drive, const std::string& bytes, std::string path)
            : drive_(drive), bytes_(bytes), path_(std::move(path)) {}
        std::size_t Read(void* buffer, std::size_t count) override {
            const std::size_t n = std::min(count, bytes_.size() - position_);
            if (n > 0) {
                {
                    const std::lock_guard<std::mutex> guard(drive_.lock_);
                    drive_.reads_.push_back({path_, static_cast<std::int64_t>(position_)});
                }
                std::this_thread::sleep_for(drive_.delay_);
                std::memcpy(buffer, bytes_.data() + position_, n);
                position_ += n;
            }
            return n;
        }
        std::size_t Write(const void*, std::size_t) override { return 0; }
        std::int64_t Seek(std::int64_t, TSeekOrigin) override { return static_cast<std::int64_t>(position_); }

    private:
        SlowDrive& drive_;
        const std::string& bytes_;
        std::string path_;
        std::size_t position_ = 0;
    };

    const std::chrono::milliseconds delay_;
    std::map<std::string, std::string> files_;
    std::mutex lock_;
    std::vector<Read> reads_;
};

// Pages of this test list their references one a line: "r /name" a resource, "p /name" a page.
PageReferences ReadLines(std::string_view, PageType, std::string_view bytes) {
    PageReferences references;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = bytes.substr(start, end - start);
        if (line.starts_with("r ")) references.resources.emplace_back(line.substr(2));
        if (line.starts_with("p ")) references.pages.emplace_back(line.substr(2));
        start = end + 1;
    }
    return references;
}

// Reads of 8 bytes, every one of them taken for a slow medium's.
ReadAhead::Limits SmallReads(std::int64_t idleBytes = 1 << 20) {
    ReadAhead::Limits limits;
    limits.readBytes = 8;
    limits.idleBytes = idleBytes;
    limits.slowRead = std::chrono::nanoseconds(0);
    limits.quiet = std::chrono::nanoseconds(0);
    limits.gapBytes = 0;
    return limits;
}

// The browser's first request, once the medium is known to be slow: from then on linked
// pages may be read.
void AskOnce(ReadAhead& readAhead) {
    ASSERT_TRUE(waitUntil([&] { return readAhead.SlowMedium(); }));
    const ReadAhead::Request request = readAhead.RequestBegins();
}

// The start document, then its files (a style sheet's too) in one sweep in folder order from
// the page on, whatever the page's order; then the page it names next with its files, then
// its other links, until the budget is spent.
TEST(ReadAheadTest, ReadsTheStartDocumentItsFilesAndThenItsNextPagesInFolderOrderWithinTheBudget) {
    auto drive = std::make_unique<SlowDrive>(0ms);
    SlowDrive& d = *drive;
    const std::string index = "r /book/z.css\nr /book/_static/b.js\nr /book/a.png\nr /missing.png\n"
                              "p /book/next.html\np /book/other.html\np /book/far.html\n";
    const std::string next = "r /book/n.png\nr /book/a.png\n";
    d.add("/book/index.html", index);
    d.add("/book/z.css", "r /book/a.png\nr /book/b.gif\n");  // its picture joins the sweep
    d.add("/book/b.gif", "b");
    d.add("/book/_static/b.js", "bbbb");
    d.add("/book/a.png", "aaaa");
    d.add("/book/next.html", next);
    d.add("/book/n.png", std::string(13, 'n'));
    d.add("/book/other.html", "o");
    d.add("/book/far.html", "f");
    // The budget ends within other.html, begun with a byte left after next.html and its picture.
    const auto budget = static_cast<std::int64_t>(next.size() + 13 + 1);
    ReadAhead readAhead(ReadLines, SmallReads(budget));
    readAhead.Start(std::move(drive), "book/index.html");
    const std::vector<std::string> startUp{"/book/index.html", "/book/z.css", "/book/_static/b.js", "/book/a.png",
                                           "/book/b.gif"};
    ASSERT_TRUE(waitUntil([&] { return d.order().size() >= startUp.size(); }));
    // The browser is on its way: linked pages wait for it to ask.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(d.order(), startUp);
    AskOnce(readAhead);
    ASSERT_TRUE(waitUntil([&] { return readAhead.Idle(); }));
    EXPECT_EQ(d.order(), (std::vector<std::string>{"/book/index.html", "/book/z.css", "/book/_static/b.js",
                                                   "/book/a.png", "/book/b.gif", "/book/next.html", "/book/n.png",
                                                   "/book/other.html"}));
    // Each file once, in reads of at most 8 bytes.
    EXPECT_EQ(readAhead.BytesRead(), static_cast<std::int64_t>(index.size() + 28 + 4 + 4 + 1) + budget);
}

// While a request is answered no read starts; the read under way when it came is the only
// one it may wait for. A body still being sent holds its request.
TEST(ReadAheadTest, StartsNoReadWhileARequestIsAnsweredOrItsBodySent) {
    auto drive = std::make_unique<SlowDrive>(5ms);
    SlowDrive& d = *drive;
    d.add("/index.html", "r /big.js\n");
    d.add("/big.js", std::string(8 * 200, 'x'));  // 200 reads
    ReadAhead readAhead(ReadLines, SmallReads());
    readAhead.Start(std::move(drive), "index.html");
    ASSERT_TRUE(waitUntil([&] { return d.readCount() > 3; }));

    ReadAhead::Request request = readAhead.RequestBegins();
    const std::size_t before = d.readCount();
    std::this_thread::sleep_for(60ms);  // a dozen reads' time
    EXPECT_LE(d.readCount(), before + 1);

    // The answer's body goes on holding the request until the record lets it go.
    TIdHTTPResponseInfo response(nullptr);
    response.SetContentType("text/css");
    response.SetBodyStream(std::make_unique<TStringStream>("body"));
    readAhead.Served(std::move(request), "/a.css", response);
    ASSERT_NE(response.BodyStream(), nullptr);
    EXPECT_EQ(response.BodyStream()->Size(), 4);
    const std::size_t held = d.readCount();
    std::this_thread::sleep_for(60ms);
    EXPECT_LE(d.readCount(), held + 1);

    response.ReleaseBodyStream();
    EXPECT_TRUE(waitUntil([&] { return d.readCount() > held + 3; }));
    EXPECT_TRUE(waitUntil([&] { return readAhead.Idle(); }, 10s));
    EXPECT_EQ(d.order().back(), "/big.js");
}

// A served page's files go before the pages linked from the one before, and the reader
// who moved on is followed: the old page's links are dropped for the new page's.
TEST(ReadAheadTest, AServedPageGoesFirstAndItsLinksReplaceThoseOfTheLastPage) {
    auto drive = std::make_unique<SlowDrive>(2ms);
    SlowDrive& d = *drive;
    std::string links;
    for (int i = 0; i < 50; ++i) {
        links += "p /old" + std::to_string(100 + i) + ".html\n";
        d.add("/old" + std::to_string(100 + i) + ".html", std::string(16, 'o'));
    }
    d.add("/index.html", links);
    d.add("/chapter.html", "r /chapter.png\np /after.html\n");
    d.add("/chapter.png", "png");
    d.add("/after.html", "after");
    ReadAhead readAhead(ReadLines, SmallReads());
    readAhead.Start(std::move(drive), "index.html");
    AskOnce(readAhead);
    ASSERT_TRUE(waitUntil([&] { return d.order().size() > 3; }));

    TIdHTTPResponseInfo response(nullptr);
    readAhead.Served(readAhead.RequestBegins(), "/chapter.html", response);
    ASSERT_TRUE(waitUntil([&] { return readAhead.Idle(); }, 10s));
    std::vector<std::string> order = d.order();
    const auto chapter = std::find(order.begin(), order.end(), "/chapter.html");
    ASSERT_NE(chapter, order.end());
    // At most the old page read under way when the page was served comes between.
    ASSERT_GE(order.end() - chapter, 3);
    EXPECT_EQ(*(chapter + 1), "/chapter.png");
    EXPECT_EQ(*(chapter + 2), "/after.html");
    EXPECT_EQ(order.end() - chapter, 3);
    EXPECT_LT(order.size(), 50U);
}

// Between two files of a sweep in one folder, the files lying between them are read too when
// they are small together (a style sheet among them is read for its own files); a larger gap,
// or a folder between, is passed over.
TEST(ReadAheadTest, FillsSmallGapsBetweenASweepsFilesInOneFolder) {
    auto drive = std::make_unique<SlowDrive>(0ms);
    SlowDrive& d = *drive;
    d.add("/s/index.html", "r /s/a.css\nr /s/d.js\nr /s/f.js\nr /s/h.js\n");
    d.add("/s/a.css", "a");
    d.add("/s/b.css", "r /s/x.png\n");  // between a.css and d.js, with c.png
    d.add("/s/c.png", std::string(10, 'c'));
    d.add("/s/d.js", "d");
    d.add("/s/e.big", std::string(40, 'e'));  // more than the gap allows
    d.add("/s/f.js", "f");
    d.add("/s/g/inner.png", "g");  // a folder between f.js and h.js
    d.add("/s/h.js", "h");
    d.add("/s/x.png", "x");
    ReadAhead::Limits limits = SmallReads();
    limits.gapBytes = 32;
    ReadAhead readAhead(ReadLines, limits);
    readAhead.Start(std::move(drive), "s/index.html");
    ASSERT_TRUE(waitUntil([&] { return readAhead.Idle(); }));
    EXPECT_EQ(d.order(), (std::vector<std::string>{"/s/index.html", "/s/a.css", "/s/b.css", "/s/c.png", "/s/d.js",
                                                   "/s/f.js", "/s/h.js", "/s/x.png"}));
}

// A page's requests come in waves: linked pages wait for a quiet moment after the last
// request, while a served page's own files do not.
TEST(ReadAheadTest, LinkedPagesWaitForAQuietMomentAfterTheLastRequest) {
    auto drive = std::make_unique<SlowDrive>(0ms);
    SlowDrive& d = *drive;
    d.add("/index.html", "p /next.html\n");
    d.add("/next.html", "n");
    d.add("/chapter.html", "r /chapter.png\n");
    d.add("/chapter.png", "png");
    ReadAhead::Limits limits = SmallReads();
    limits.quiet = 1h;
    ReadAhead readAhead(ReadLines, limits);
    readAhead.Start(std::move(drive), "index.html");
    AskOnce(readAhead);
    TIdHTTPResponseInfo response(nullptr);
    readAhead.Served(readAhead.RequestBegins(), "/chapter.html", response);
    ASSERT_TRUE(waitUntil([&] { return d.order().size() >= 3; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(d.order(), (std::vector<std::string>{"/index.html", "/chapter.html", "/chapter.png"}));
}

// On a fast medium only the start document and its files are read: what the browser asks
// for later costs reading ahead nothing.
TEST(ReadAheadTest, OnAFastMediumReadsOnlyTheStartDocumentAndItsFiles) {
    auto drive = std::make_unique<SlowDrive>(0ms);
    SlowDrive& d = *drive;
    d.add("/index.html", "r /a.css\np /next.html\n");
    d.add("/a.css", "a");
    d.add("/next.html", "r /b.css\n");
    d.add("/b.css", "b");
    ReadAhead::Limits limits;
    limits.slowRead = 1h;
    ReadAhead readAhead(ReadLines, limits);
    readAhead.Start(std::move(drive), "index.html");
    ASSERT_TRUE(waitUntil([&] { return readAhead.Idle(); }));
    TIdHTTPResponseInfo response(nullptr);
    response.SetBodyStream(std::make_unique<TStringStream>("b"));
    TStream* body = response.BodyStream();
    readAhead.Served(readAhead.RequestBegins(), "/next.html", response);
    EXPECT_EQ(response.BodyStream(), body);  // left as it was
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(readAhead.Idle());
    EXPECT_FALSE(readAhead.SlowMedium());
    EXPECT_EQ(d.order(), (std::vector<std::string>{"/index.html", "/a.css"}));
}

// A book known to lie on a disc is read ahead as one even when its reads are quick (a second
// start finds the first pages in the system's cache).
TEST(ReadAheadTest, ABookKnownToLieOnADiscIsReadAheadFromTheStart) {
    auto drive = std::make_unique<SlowDrive>(0ms);
    SlowDrive& d = *drive;
    d.add("/index.html", "p /next.html\n");
    d.add("/next.html", "n");
    ReadAhead::Limits limits = SmallReads();
    limits.slowRead = 1h;
    ReadAhead readAhead(ReadLines, limits);
    readAhead.Start(std::move(drive), "index.html", true);
    AskOnce(readAhead);
    ASSERT_TRUE(waitUntil([&] { return readAhead.Idle(); }));
    EXPECT_EQ(d.order(), (std::vector<std::string>{"/index.html", "/next.html"}));
}

// The book's files on disk, read with plain reads, names found as the handler finds them.
TEST(ReadAheadTest, ReadsTheBooksFilesFromDisk) {
    TempFolder book;
    const std::string start = "r /css/site.css\nr /pics/Logo.PNG\np /two.html\n";
    book.writeFile("start.html", start);
    book.writeFile("css/site.css", "r /css/font.woff\n" + std::string(100000, ' '));
    book.writeFile("css/font.woff", "woff");
    book.writeFile("pics/logo.png", "png");
    book.writeFile("two.html", "two");
    DocumentFiles files;
    ReadAhead::Limits limits;
    limits.slowRead = std::chrono::nanoseconds(0);  // as if on a disc
    limits.quiet = std::chrono::nanoseconds(0);
    ReadAhead readAhead(ReadLines, limits);
    readAhead.Start(BookFiles(files, book.folder()), "start.html");
    AskOnce(readAhead);
    ASSERT_TRUE(waitUntil([&] { return readAhead.Idle(); }, 10s));
    // The picture named in other letters is found as the handler finds it.
    // The style sheet is read for its own files: the font.
    EXPECT_EQ(readAhead.BytesRead(), static_cast<std::int64_t>(start.size()) + 17 + 100000 + 4 + 3 + 3);
}

}  // namespace
}  // namespace tarvex
