#include "readahead/ReadAhead.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "http/IdHTTPHeaderInfo.h"
#include "readahead/FolderOrder.h"
#include "text/IdURI.h"
#include "text/Streams.h"

namespace tarvex {

namespace {

std::string AsDocumentName(std::string_view name) {
    std::string document;
    if (!name.starts_with('/')) {
        document += '/';
    }
    document += name;
    return document;
}

}  // namespace

ReadAhead::ReadAhead(PageReferenceReader reader, Limits limits)
    : reader_(std::move(reader)), limits_(limits), bracket_(lock_, wake_, slow_, limits.quiet) {}

ReadAhead::~ReadAhead() {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ReadAhead::Start(std::unique_ptr<ReadAheadFiles> files, std::string startDocument, bool slowMedium) {
    const std::lock_guard<std::mutex> guard(lock_);
    if (thread_.joinable() || !files) {
        return;
    }
    files_ = std::move(files);
    if (slowMedium) {
        slow_ = true;
    }
    served_.push_back(Item{AsDocumentName(startDocument), Role::shown, false, {}});
    thread_ = std::thread([this] { run(); });
}

ReadAhead::Request ReadAhead::RequestBegins() {
    return bracket_.Begin();
}

bool ReadAhead::AwaitPause() {
    std::unique_lock<std::mutex> lock(lock_);
    // Counted before the requests are looked at, so that the last request to end sees it.
    bracket_.WaitBegins();
    // Reading ahead tells nobody when it runs out of work or the quiet begins: looked at
    // again every few tens of milliseconds, which costs a pause nothing.
    while (!stopping_ && !(!reading_ && served_.empty() && !idleWork() && bracket_.Quiet())) {
        wake_.wait_for(lock, std::chrono::milliseconds(40));
    }
    bracket_.WaitEnds();
    return !stopping_;
}

void ReadAhead::Served(Request request, std::string_view documentPath, TIdHTTPResponseInfo& response) {
    if (!slow_.load(std::memory_order_relaxed)) {
        return;
    }
    std::string name = documentPath == "/" ? std::string("/index.html") : AsDocumentName(documentPath);
    const std::optional<PageType> type = PageTypeOfName(name, LinkKind::navigation);
    if (response.StatusCode() == 200 && type) {
        bool queued = false;
        {
            const std::lock_guard<std::mutex> guard(lock_);
            const Role role = *type == PageType::html ? Role::shown : Role::resource;
            const bool waiting = std::any_of(served_.begin(), served_.end(),
                                             [&](const Item& item) { return item.role == role && item.name == name; });
            if (thread_.joinable() && !waiting) {
                // A style sheet's own files; a page's files and then its links.
                if (served_.size() >= limits_.waitingPages) {
                    served_.pop_front();
                }
                served_.push_back(Item{std::move(name), role, false, {}});
                queued = true;
            }
        }
        if (queued) {
            wake_.notify_all();
        }
    }
    if (std::unique_ptr<TStream> body = response.TakeBodyStream()) {
        response.SetBodyStream(HeldWhileSent(std::move(body), std::move(request)));
    }
}

bool ReadAhead::Idle() {
    const std::lock_guard<std::mutex> guard(lock_);
    return !reading_ && served_.empty() && !idleWork();
}

std::int64_t ReadAhead::BytesRead() {
    const std::lock_guard<std::mutex> guard(lock_);
    return bytesRead_;
}

void ReadAhead::run() {
    std::unique_lock<std::mutex> lock(lock_);
    while (true) {
        std::optional<std::chrono::steady_clock::time_point> idleAt;
        wake_.wait(lock, [&] {
            idleAt = idleWork() ? bracket_.IdleFrom() : std::nullopt;
            return stopping_ || ((!served_.empty() || idleAt) && bracket_.Allow());
        });
        if (stopping_) {
            return;
        }
        if (served_.empty() && *idleAt > std::chrono::steady_clock::now()) {
            // Woken early by new work or a request's end, it looks again.
            wake_.wait_until(lock, *idleAt);
            continue;
        }
        std::deque<Item>& queue = served_.empty() ? idle_ : served_;
        Item item = std::move(queue.front());
        queue.pop_front();
        reading_ = true;
        try {
            readItem(lock, std::move(item));
        } catch (const std::exception&) {
            // A file that cannot be read is left to the request that asks for it.
            if (!lock.owns_lock()) {
                lock.lock();
            }
        }
        reading_ = false;
    }
}

void ReadAhead::readItem(std::unique_lock<std::mutex>& lock, Item item) {
    const std::uint64_t generation = idleGeneration_;
    lock.unlock();
    std::optional<std::string> path = item.path.empty() ? files_->Resolve(item.name) : std::optional(item.path);
    lock.lock();
    // A page in view was just read by its request (it is in the cache): its references are wanted.
    if (!path || (item.idle && generation != idleGeneration_) || (item.role != Role::shown && remembered(*path))) {
        return;
    }
    const std::optional<PageType> type = PageTypeOfName(item.name, LinkKind::resource);
    std::string bytes;
    if (!readFile(lock, *path, item.idle, type ? &bytes : nullptr) || !type ||
        static_cast<std::int64_t>(bytes.size()) > limits_.largestPage) {
        return;
    }
    lock.unlock();
    PageReferences references = reader_(item.name, *type, bytes);
    lock.lock();
    if (item.idle && generation != idleGeneration_) {
        return;
    }
    if (item.role == Role::shown) {
        // The reader is on this page now: what it links to is read ahead from here on.
        ++idleGeneration_;
        idle_.clear();
        idleBytesLeft_ = limits_.idleBytes;
    }
    queueResources(lock, references.resources, item.idle, *path);
    if (item.role != Role::resource && *type == PageType::html) {
        for (std::string& page : references.pages) {
            if (idle_.size() >= limits_.waitingLinks) {
                break;
            }
            idle_.push_back(Item{std::move(page), Role::linked, true, {}});
        }
    }
}

void ReadAhead::queueResources(std::unique_lock<std::mutex>& lock, const std::vector<std::string>& names,
                               bool idle, const std::string& after) {
    lock.unlock();
    std::vector<Item> sweep;
    for (const std::string& name : names) {
        if (std::optional<std::string> path = files_->Resolve(name)) {
            sweep.push_back(Item{name, Role::resource, idle, std::move(*path)});
        }
    }
    lock.lock();
    // Ahead of what waits in the same queue: the files of the page in hand come first. Those
    // still waiting from it (a style sheet's files join its page's) go in the same sweep.
    std::deque<Item>& queue = idle ? idle_ : served_;
    while (!queue.empty() && queue.front().role == Role::resource && !queue.front().name.empty()) {
        sweep.push_back(std::move(queue.front()));
        queue.pop_front();
    }
    const auto byPath = [](const Item& a, const Item& b) { return detail::BeforeInFolderOrder(a.path, b.path); };
    std::sort(sweep.begin(), sweep.end(), byPath);
    sweep.erase(std::unique(sweep.begin(), sweep.end(), [](const Item& a, const Item& b) { return a.path == b.path; }),
                sweep.end());
    lock.unlock();
    sweep = withGapsFilled(std::move(sweep));
    lock.lock();
    std::erase_if(sweep, [this](const Item& item) { return remembered(item.path); });
    // One sweep across the disc in folder order from the file just read on, then from the start.
    const auto ahead = std::find_if(sweep.begin(), sweep.end(),
                                    [&](const Item& item) { return detail::BeforeInFolderOrder(after, item.path); });
    std::rotate(sweep.begin(), ahead, sweep.end());
    for (auto it = sweep.rbegin(); it != sweep.rend(); ++it) {
        queue.push_front(std::move(*it));
    }
}

std::vector<ReadAhead::Item> ReadAhead::withGapsFilled(std::vector<Item> sweep) {
    if (limits_.gapBytes <= 0) {
        return sweep;
    }
    SweepGaps gaps(*files_, limits_.gapBytes, limits_.listedEntries);
    std::vector<Item> filled;
    for (Item& next : sweep) {
        if (!filled.empty()) {
            for (GapFile& file : gaps.Between(filled.back().path, next.path, next.name)) {
                filled.push_back(Item{std::move(file.name), Role::resource, next.idle, std::move(file.path)});
            }
        }
        filled.push_back(std::move(next));
    }
    return filled;
}

bool ReadAhead::readFile(std::unique_lock<std::mutex>& lock, const std::string& path, bool idle, std::string* keep) {
    const std::uint64_t generation = idleGeneration_;
    lock.unlock();
    std::unique_ptr<TStream> stream = files_->Open(path);
    std::vector<char> buffer(limits_.readBytes);
    lock.lock();
    while (true) {
        // A file begun is read to its end, even past the budget: half a file saves no seek.
        wake_.wait(lock, [&] { return stopping_ || (idle && generation != idleGeneration_) || bracket_.Allow(); });
        if (stopping_ || (idle && generation != idleGeneration_)) {
            return false;
        }
        if (idle) {
            // A request came meanwhile: its page's next wave comes before the rest of this file.
            const auto at = bracket_.IdleFrom();
            if (at && *at > std::chrono::steady_clock::now()) {
                wake_.wait_until(lock, *at);
                continue;
            }
        }
        lock.unlock();
        const auto began = std::chrono::steady_clock::now();
        const std::size_t count = stream->Read(buffer.data(), buffer.size());
        if (std::chrono::steady_clock::now() - began >= limits_.slowRead) {
            slow_ = true;
        }
        if (keep != nullptr && static_cast<std::int64_t>(keep->size()) <= limits_.largestPage) {
            keep->append(buffer.data(), count);
        }
        lock.lock();
        bytesRead_ += static_cast<std::int64_t>(count);
        if (idle) {
            idleBytesLeft_ -= static_cast<std::int64_t>(count);
        }
        if (count == 0) {
            break;
        }
    }
    remember(path);
    return true;
}

bool ReadAhead::remembered(const std::string& path) const {
    return read_.contains(path);
}

void ReadAhead::remember(const std::string& path) {
    if (read_.size() >= limits_.rememberedFiles) {
        read_.clear();
    }
    read_.insert(path);
}
}  // namespace tarvex
