#include "launcher/ReadAhead.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <span>
#include <utility>

#include "http/IdHTTPHeaderInfo.h"
#include "launcher/DocumentFiles.h"
#include "launcher/DocumentNames.h"
#include "launcher/LinkTargets.h"
#include "text/RunTime.h"
#include "text/Streams.h"
#include "text/SystemFiles.h"

namespace tarvex {

namespace {

// A body sent from its file reads the drive while it is sent: the request lasts as long.
class HeldBody : public TStream {
public:
    HeldBody(std::unique_ptr<TStream> body, ReadAhead::Request request)
        : body_(std::move(body)), request_(std::move(request)) {}
    std::size_t Read(void* buffer, std::size_t count) override { return body_->Read(buffer, count); }
    std::size_t Write(const void* buffer, std::size_t count) override { return body_->Write(buffer, count); }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return body_->Seek(offset, origin); }
    std::int64_t Size() override { return body_->Size(); }
    void SetSize(std::int64_t newSize) override { body_->SetSize(newSize); }
    std::optional<FileSpan> FileSpanFromPosition() override { return body_->FileSpanFromPosition(); }

private:
    std::unique_ptr<TStream> body_;
    ReadAhead::Request request_;
};

class FolderFiles : public ReadAheadFiles {
public:
    FolderFiles(DocumentFiles& files, std::string contentFolder)
        : files_(files), contentFolder_(std::move(contentFolder)) {}
    std::optional<std::string> Resolve(std::string_view documentName) override {
        if (!detail::IsConfinedDocumentName(documentName)) {
            return std::nullopt;
        }
        std::optional<DocumentFiles::Found> found = files_.Resolve(contentFolder_, documentName);
        return found ? std::optional<std::string>(std::move(found->path)) : std::nullopt;
    }
    std::unique_ptr<TStream> Open(const std::string& path) override { return std::make_unique<TFileStream>(path); }
    std::vector<Entry> List(const std::string& folder, std::size_t most) override {
        std::vector<Entry> entries;
        std::error_code error;
        std::filesystem::directory_iterator it(detail::FileSystemPath(folder), error);
        for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            if (entries.size() >= most) {
                return {};
            }
            Entry entry{detail::NameOfPath(it->path().filename()), 0, it->is_regular_file(error)};
            if (entry.file) {
                entry.size = static_cast<std::int64_t>(it->file_size(error));
            }
            entries.push_back(std::move(entry));
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        return entries;
    }

private:
    DocumentFiles& files_;
    const std::string contentFolder_;
};

bool HasNextToken(std::string_view rel) {
    std::size_t i = 0;
    while (i < rel.size()) {
        const std::size_t end = std::min(rel.find_first_of(" \t\n\f\r", i), rel.size());
        if (SameText(rel.substr(i, end - i), "next")) {
            return true;
        }
        i = end + 1;
    }
    return false;
}

// Where the name of a file begins in its path or document name.
std::size_t NameStart(std::string_view path) {
    std::size_t i = path.size();
    while (i > 0 && !detail::IsDocumentSeparator(path[i - 1])) {
        --i;
    }
    return i;
}

// The entries of a listing (by name) lying strictly between the names first and last, when
// all are files holding at most most bytes together; none otherwise.
std::span<const ReadAheadFiles::Entry> SmallGap(const std::vector<ReadAheadFiles::Entry>& entries,
                                                std::string_view first, std::string_view last, std::int64_t most) {
    const auto byName = [](const ReadAheadFiles::Entry& e, std::string_view name) { return e.name < name; };
    const auto from = std::upper_bound(entries.begin(), entries.end(), first,
                                       [](std::string_view name, const ReadAheadFiles::Entry& e) { return name < e.name; });
    const auto to = std::lower_bound(from, entries.end(), last, byName);
    std::int64_t bytes = 0;
    const bool small = std::all_of(from, to, [&](const ReadAheadFiles::Entry& e) {
        bytes += e.size;
        return e.file && bytes <= most;
    });
    return small ? std::span<const ReadAheadFiles::Entry>(from, to) : std::span<const ReadAheadFiles::Entry>();
}

std::string AsDocumentName(std::string_view name) {
    std::string document;
    if (!name.starts_with('/')) {
        document += '/';
    }
    document += name;
    return document;
}

}  // namespace

std::unique_ptr<ReadAheadFiles> BookFiles(DocumentFiles& files, std::string contentFolder) {
    return std::make_unique<FolderFiles>(files, std::move(contentFolder));
}

ReadAhead::Request& ReadAhead::Request::operator=(Request&& other) noexcept {
    if (this != &other) {
        End();
        owner_ = std::exchange(other.owner_, nullptr);
    }
    return *this;
}

void ReadAhead::Request::End() {
    if (ReadAhead* owner = std::exchange(owner_, nullptr)) {
        owner->requestEnds();
    }
}

ReadAhead::ReadAhead(PageReferenceReader reader, Limits limits) : reader_(std::move(reader)), limits_(limits) {}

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
    requests_.fetch_add(1);
    return Request(this);
}

bool ReadAhead::AwaitPause() {
    std::unique_lock<std::mutex> lock(lock_);
    // Counted before the requests are looked at, so that the last request to end sees it.
    othersWaiting_.fetch_add(1);
    const auto quiet = [&] {
        // On a slow medium the drive is the reader's until they have been on a page a while.
        const std::int64_t ended = lastRequestEnd_.load(std::memory_order_relaxed);
        return !slow_ || (ended != 0 && std::chrono::steady_clock::now().time_since_epoch().count() - ended >=
                                            limits_.quiet.count());
    };
    // Reading ahead tells nobody when it runs out of work or the quiet begins: looked at
    // again every few tens of milliseconds, which costs a pause nothing.
    while (!stopping_ && !(requests_.load() == 0 && !reading_ && served_.empty() && !idleWork() && quiet())) {
        wake_.wait_for(lock, std::chrono::milliseconds(40));
    }
    othersWaiting_.fetch_sub(1);
    return !stopping_;
}

void ReadAhead::requestEnds() {
    // The first request's end lets linked pages be read: the thread may wait for it.
    const bool first = slow_.load(std::memory_order_relaxed) &&
                       lastRequestEnd_.exchange(std::chrono::steady_clock::now().time_since_epoch().count()) == 0;
    // Only a thread that waits for the requests to end is woken: an idle one is left asleep.
    if ((requests_.fetch_sub(1) == 1 && (pausedForRequests_.load() || othersWaiting_.load() > 0)) || first) {
        // Under the lock, so that the thread cannot miss it between its look and its wait.
        { const std::lock_guard<std::mutex> guard(lock_); }
        wake_.notify_all();
    }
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
        response.SetBodyStream(std::make_unique<HeldBody>(std::move(body), std::move(request)));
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
            idleAt = idleWork() ? idleFrom() : std::nullopt;
            return stopping_ || ((!served_.empty() || idleAt) && requestsAllow());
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
    std::vector<Item> filled;
    std::string listed;
    std::vector<ReadAheadFiles::Entry> entries;
    for (Item& next : sweep) {
        const std::size_t nameAt = NameStart(next.path);
        const std::string_view folder = std::string_view(next.path).substr(0, nameAt);
        if (!filled.empty() && nameAt > 0 && NameStart(filled.back().path) == nameAt &&
            filled.back().path.starts_with(folder)) {
            if (listed != folder) {
                listed = folder;
                entries = files_->List(listed, limits_.listedEntries);
            }
            const std::string_view documentFolder = std::string_view(next.name).substr(0, NameStart(next.name));
            for (const ReadAheadFiles::Entry& entry : SmallGap(entries, std::string_view(filled.back().path).substr(nameAt),
                                                               std::string_view(next.path).substr(nameAt),
                                                               limits_.gapBytes)) {
                filled.push_back(Item{std::string(documentFolder) + entry.name, Role::resource, next.idle,
                                      listed + entry.name});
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
        wake_.wait(lock, [&] { return stopping_ || (idle && generation != idleGeneration_) || requestsAllow(); });
        if (stopping_ || (idle && generation != idleGeneration_)) {
            return false;
        }
        if (idle) {
            // A request came meanwhile: its page's next wave comes before the rest of this file.
            const auto at = idleFrom();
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

bool ReadAhead::requestsAllow() {
    // Said before the count is looked at, so that the last request to end sees it.
    pausedForRequests_ = true;
    if (requests_.load() == 0) {
        pausedForRequests_ = false;
        return true;
    }
    return false;
}

std::optional<std::chrono::steady_clock::time_point> ReadAhead::idleFrom() const {
    const std::int64_t ended = lastRequestEnd_.load(std::memory_order_relaxed);
    if (ended == 0) {
        return std::nullopt;
    }
    const std::chrono::steady_clock::time_point at{std::chrono::steady_clock::duration(ended)};
    return at + std::chrono::duration_cast<std::chrono::steady_clock::duration>(limits_.quiet);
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

PageReferences ReadPageReferences(std::string_view name, PageType type, std::string_view bytes) {
    PageReferences references;
    std::vector<std::string> next;
    std::vector<std::string> refresh;
    std::vector<std::string> later;
    std::string base(name);
    for (const PageLink& link : ReadPageLinks(bytes, type)) {
        std::optional<std::string> target = detail::ReferencedDocumentName(base, link.url);
        if (link.kind == LinkKind::base) {
            // The references after it resolve against it (as if it were a page in that folder).
            if (target) {
                base = std::move(*target);
            }
            continue;
        }
        if (!target) {
            continue;
        }
        switch (link.kind) {
        case LinkKind::styleSheet:
        case LinkKind::script:
        case LinkKind::moduleScript:
        case LinkKind::resource:
        case LinkKind::frame:
            references.resources.push_back(std::move(*target));
            break;
        case LinkKind::refresh:
            refresh.push_back(std::move(*target));
            break;
        case LinkKind::navigation:
            if (HasNextToken(link.rel)) {
                next.push_back(std::move(*target));
            } else if (link.element != "link") {
                // A link element's other relations (prev, index, author) name pages the links repeat.
                later.push_back(std::move(*target));
            }
            break;
        case LinkKind::plugin:
        case LinkKind::base:
            break;
        }
    }
    references.pages = std::move(next);
    references.pages.insert(references.pages.end(), refresh.begin(), refresh.end());
    for (std::string& page : later) {
        if (std::find(references.pages.begin(), references.pages.end(), page) == references.pages.end()) {
            references.pages.push_back(std::move(page));
        }
    }
    return references;
}

namespace detail {

bool BeforeInFolderOrder(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            // A separator ends a segment, so it comes before every other byte.
            if (IsDocumentSeparator(a[i]) != IsDocumentSeparator(b[i])) {
                return IsDocumentSeparator(a[i]);
            }
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
        }
    }
    return a.size() < b.size();
}

std::optional<std::string> ReferencedDocumentName(std::string_view pageName, std::string_view reference) {
    // No port leads into the book here: reading ahead follows only relative and rooted links.
    LinkTarget target = ResolveLinkTarget(reference, FolderOfDocumentName(pageName), 0);
    if (target.kind != LinkTarget::Kind::book || target.name == "/") {
        return std::nullopt;
    }
    return std::move(target.name);
}

}  // namespace detail
}  // namespace tarvex
