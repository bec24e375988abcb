#pragma once
// Reading the book ahead of the reader: on a disc every file the browser asks for costs a
// seek, while the drive sits idle during the seconds the reader spends on a page. So the
// files the reader will ask for next are read into the system's file cache beforehand, in
// the order the disc holds them, and only while no request needs the drive.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "readahead/PageReferences.h"
#include "readahead/ReadAheadFiles.h"
#include "readahead/RequestBracket.h"

namespace tarvex {

class TIdHTTPResponseInfo;

// One thread that reads ahead. At start it reads the start document and the files it
// references; when a page is served, the files it references; when nothing else waits, the
// pages it links to (see PageReferences) with their files, up to Limits::idleBytes past the
// page last served. The files of a page are read in one sweep in folder order, from the
// page on (the order a disc holds them, so that one seek serves many). A request always goes
// first: no read starts while a request is being answered, and one read is made at a time,
// so a request waits at most for the one read under way. Linked pages wait for the reader
// to be on a page: for a request to have come, and for a quiet moment after the last one.
// Only the start-up reading is done until the book is seen to lie on a slow medium (a read
// of its own as slow as a seek): on a fast disk it costs nothing more. (A slow answer would
// not tell: on a busy machine any answer may wait for the processor.)
class ReadAhead {
public:
    struct Limits {
        // Read past the page last served while the drive is idle.
        std::int64_t idleBytes = 4 * 1024 * 1024;
        // One read: what a request may have to wait for.
        std::size_t readBytes = 64 * 1024;
        // A larger page is read ahead but its references are not looked for.
        std::int64_t largestPage = 2 * 1024 * 1024;
        // Files remembered as read; past it the memory is forgotten (and a file may be read twice).
        std::size_t rememberedFiles = 16 * 1024;
        // Served pages waiting to be read for their references; past it the oldest is dropped.
        std::size_t waitingPages = 64;
        // Linked pages and their files waiting to be read while idle; past it links are left out.
        std::size_t waitingLinks = 4096;
        // The files lying between two a sweep reads in one folder are read with them when
        // they hold no more than this: the drive passes over them anyway (at 10 MB/s it
        // reads 256 KiB in a quarter of a 100 ms seek), and a page's folder holds what its
        // style sheets will call for next. 0: none.
        std::int64_t gapBytes = 256 * 1024;
        // A folder with more entries is not listed for that.
        std::size_t listedEntries = 4096;
        // A read of reading ahead this slow shows a slow medium.
        std::chrono::nanoseconds slowRead = std::chrono::milliseconds(5);
        // Linked pages are read only once no request has ended for this long: a page's
        // requests come in waves (the page, its style sheets and scripts, their pictures) a
        // few milliseconds apart, and none of them should wait behind a seek.
        std::chrono::nanoseconds quiet = std::chrono::milliseconds(250);
    };

    // While one lives, reading ahead starts no read.
    using Request = RequestBracket::Request;

    explicit ReadAhead(PageReferenceReader reader) : ReadAhead(std::move(reader), Limits{}) {}
    ReadAhead(PageReferenceReader reader, Limits limits);
    // Stops the thread: waits for the read under way.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Starts the thread with the start document (a document name); once only. A book known
    // to lie on a slow medium (a disc) is read ahead as such from the start.
    void Start(std::unique_ptr<ReadAheadFiles> files, std::string startDocument, bool slowMedium = false);
    // Called when a request arrives, before the handler answers it.
    [[nodiscard]] Request RequestBegins();
    // Called when the handler has answered: the request lasts until the body is sent (a
    // body sent from its file holds it); a page answered 200 has its references read ahead.
    void Served(Request request, std::string_view documentPath, TIdHTTPResponseInfo& response);

    // Blocks until the reader's pause: no request being answered and nothing left to read
    // ahead, and on a slow medium a quiet moment after the last request (Limits::quiet).
    // Other work of the pause (the search index) waits here before each read of its own,
    // so that it takes the drive only when reading ahead would not. False once reading
    // ahead is stopping.
    [[nodiscard]] bool AwaitPause();

    // No work left and no read under way (for tests and figures).
    [[nodiscard]] bool Idle();
    // Bytes read so far.
    [[nodiscard]] std::int64_t BytesRead();
    // True once the book was seen to lie on a slow medium.
    [[nodiscard]] bool SlowMedium() const { return slow_.load(std::memory_order_relaxed); }

private:
    // What a file read ahead is to the reader: the page in view (the start document or
    // the page last served), a page it may turn to, or a file a page is shown with.
    enum class Role { shown, linked, resource };
    struct Item {
        std::string name;
        Role role = Role::resource;
        bool idle = false;
        std::string path;  // the file itself, when it needs no finding
    };

    void run();
    void readItem(std::unique_lock<std::mutex>& lock, Item item);
    // Reads one file whole; the bytes are kept when keep is given. False when the read was
    // given up (stop, or an idle read whose page is no longer the last served).
    bool readFile(std::unique_lock<std::mutex>& lock, const std::string& path, bool idle, std::string* keep);
    void queueResources(std::unique_lock<std::mutex>& lock, const std::vector<std::string>& names, bool idle,
                        const std::string& after);
    // The sweep (in folder order) with the small gaps between its files in one folder filled.
    [[nodiscard]] std::vector<Item> withGapsFilled(std::vector<Item> sweep);
    // Under lock_: the idle queue has work within the budget.
    [[nodiscard]] bool idleWork() const { return !idle_.empty() && idleBytesLeft_ > 0 && slow_; }
    [[nodiscard]] bool remembered(const std::string& path) const;
    void remember(const std::string& path);

    const PageReferenceReader reader_;
    const Limits limits_;
    std::unique_ptr<ReadAheadFiles> files_;
    // lock_ guards everything below; wake_ is told of new work, a request's end and the stop.
    std::mutex lock_;
    std::condition_variable wake_;
    std::atomic<bool> slow_{false};
    // The requests under way, counted without the lock: the last to end wakes the thread.
    RequestBracket bracket_;
    bool stopping_ = false;
    bool reading_ = false;
    // Start document and served pages with their files, before anything idle.
    std::deque<Item> served_;
    // The pages linked from the page last served, and their files; cleared when another is served.
    std::deque<Item> idle_;
    std::uint64_t idleGeneration_ = 0;
    std::int64_t idleBytesLeft_ = 0;
    std::int64_t bytesRead_ = 0;
    std::unordered_set<std::string> read_;
    std::thread thread_;
};

}  // namespace tarvex
