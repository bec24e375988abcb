#include "book/DocumentFiles.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "book/DocumentNames.h"
#include "text/RunTime.h"
#include "text/Streams.h"
#include "text/UnicodeText.h"

namespace tarvex {

// --- DocumentFiles -------------------------------------------------------------------

namespace {

template <class Kept>
std::int64_t keptSize(const Kept& kept) {
    return kept.bytes ? static_cast<std::int64_t>(kept.bytes->size()) : 0;
}

}  // namespace

bool DocumentFiles::settled(const detail::FileStatus& status) const {
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::int64_t age = limits_.unsettledAge.count();
    return status.modified <= now - age && status.changed <= now - age;
}

std::shared_ptr<const DocumentFiles::Found> DocumentFiles::Resolve(const std::string& contentFolder,
                                                                  std::string_view name) {
    const auto now = std::chrono::steady_clock::now();
    if (std::shared_ptr<const Found> kept = recentLook(contentFolder, name, now)) return kept;
    bool leafMayBeLink = true;
    std::optional<Found> found = resolveName(contentFolder, name, leafMayBeLink);
    // The book's folder is the boundary: a link (or a junction) that leads out of it,
    // reached by its own name or by a fallback, names nothing.
    if (!found || !liesInBook(contentFolder, found->path, leafMayBeLink)) return nullptr;
    const std::int64_t nowSecond = CurrentHttpDate().second;
    found->validators = detail::ValidatorsOf(found->status, nowSecond);
    found->lastModified = GmtHttpDate(found->validators.modifiedSecond);
    found->fileKey = detail::FileKeyOfPath(found->path);
    auto shared = std::make_shared<const Found>(std::move(*found));
    // A file dated later than now would be dated now for as long as the look is kept.
    if (shared->validators.modifiedSecond < nowSecond) keepLook(contentFolder, name, Look{shared, now});
    return shared;
}

std::shared_ptr<const DocumentFiles::Found> DocumentFiles::ResolveAfresh(const std::string& contentFolder,
                                                                        std::string_view name) {
    {
        const std::lock_guard<std::shared_mutex> guard(looksLock_);
        if (const auto kept = looks_.find(name); kept != looks_.end()) looks_.erase(kept);
    }
    return Resolve(contentFolder, name);
}

std::shared_ptr<const DocumentFiles::Found> DocumentFiles::recentLook(const std::string& contentFolder,
                                                                      std::string_view name,
                                                                      std::chrono::steady_clock::time_point now) {
    if (limits_.lookInterval.count() <= 0) return nullptr;
    const std::shared_lock<std::shared_mutex> guard(looksLock_);
    if (lookFolder_ != contentFolder) return nullptr;
    const auto kept = looks_.find(name);
    if (kept == looks_.end() || now - kept->second.at >= limits_.lookInterval) return nullptr;
    return kept->second.found;
}

void DocumentFiles::keepLook(const std::string& contentFolder, std::string_view name, Look look) {
    if (limits_.lookInterval.count() <= 0 || limits_.keptFiles == 0) return;
    const std::lock_guard<std::shared_mutex> guard(looksLock_);
    if (lookFolder_ != contentFolder) {
        looks_.clear();
        lookFolder_ = contentFolder;
    }
    // Every look is soon stale: when the table is full, all of them go.
    if (looks_.size() >= limits_.keptFiles) looks_.clear();
    const auto kept = looks_.find(name);
    if (kept != looks_.end()) {
        kept->second = std::move(look);
    } else {
        looks_.emplace(std::string(name), std::move(look));
    }
}

bool DocumentFiles::liesInBook(const std::string& contentFolder, const std::string& path, bool leafMayBeLink) {
    // A file that is no link lies where its folder lies: in the book's own folder, or in
    // one whose verdict is kept while its status stays the same, looked at again once a
    // second at most. Only a link, or a folder new or changed, costs the real path.
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = path.substr(0, slash == std::string::npos ? 0 : slash + 1);
    if (!leafMayBeLink && folder == contentFolder) return true;
    const std::string root = realRootOf(contentFolder);
    if (root.empty()) return false;
    const auto inBook = [&root](const std::string& somePath) {
        const std::optional<std::string> real = detail::RealPathOf(somePath);
        return real && detail::IsBelowFolder(*real, root);
    };
    if (leafMayBeLink) return inBook(path);
    std::string key = detail::FileKeyOfPath(folder);
    const auto now = std::chrono::steady_clock::now();
    std::optional<FolderVerdict> kept;
    {
        const std::shared_lock<std::shared_mutex> guard(boundaryLock_);
        const auto found = folderVerdicts_.find(key);
        if (found != folderVerdicts_.end()) {
            if (now - found->second.lookedAt < kVerdictLookInterval) return found->second.inBook;
            kept = found->second;
        }
    }
    const detail::FileStatus status = detail::StatusOfPath(folder);
    const bool verdict = kept && kept->status == status ? kept->inBook
                                                        : status.kind == detail::PathKind::folder && inBook(folder);
    const std::lock_guard<std::shared_mutex> guard(boundaryLock_);
    if (folderVerdicts_.size() >= limits_.indexedFolders) folderVerdicts_.clear();
    folderVerdicts_[std::move(key)] = FolderVerdict{status, now, verdict};
    return verdict;
}

std::string DocumentFiles::realRootOf(const std::string& contentFolder) {
    {
        const std::shared_lock<std::shared_mutex> guard(boundaryLock_);
        if (rootFolder_ == contentFolder && !realRoot_.empty()) return realRoot_;
    }
    std::string real = detail::RealPathOf(contentFolder).value_or(std::string());
    const std::lock_guard<std::shared_mutex> guard(boundaryLock_);
    if (rootFolder_ != contentFolder) folderVerdicts_.clear();
    rootFolder_ = contentFolder;
    realRoot_ = real;
    return real;
}

std::optional<DocumentFiles::Found> DocumentFiles::resolveName(const std::string& contentFolder,
                                                               std::string_view name, bool& leafMayBeLink) {
    // "\" separates folders as "/" does, also where the file system would take it as a name byte.
    // The folder ends with its separator; the name's own leading one would double it in
    // the path that an error message shows.
    while (!name.empty() && detail::IsDocumentSeparator(name.front())) {
        name.remove_prefix(1);
    }
    std::string exact = contentFolder;
    for (const char c : name) {
        exact += c == '\\' ? '/' : c;
    }
    // The one look at the exact path is also what a kept file is checked by.
    bool exactMayBeLink = true;
    detail::FileStatus status = detail::StatusOfPath(exact, exactMayBeLink);
    leafMayBeLink = exactMayBeLink;
    if (status.kind == detail::PathKind::file) {
        return Found{std::move(exact), status, NameRule::exact, {}, {}, {}};
    }
    // Books made where letter case does not count link to "Images/Logo.GIF" while the
    // disc holds "images/logo.gif". Walk down segment by segment, taking the exact name
    // where it exists and otherwise the single entry that matches without regard to case.
    // Names saved on a Mac are decomposed (NFD) while the pages written there link them
    // composed (NFC), and the other way round when such a book is copied elsewhere: a
    // segment still missing is matched by its canonical form.
    // Only entries of folders already reached are taken, so the walk stays inside.
    std::string current = contentFolder;
    // The content folder is looked at only when a name is missing in it.
    std::optional<detail::FileStatus> currentStatus;
    bool changed = false;
    NameRule rule = NameRule::exact;
    for (const std::string_view segment : detail::DocumentSegments(name)) {
        if (segment.empty() || segment == ".") {
            continue;
        }
        std::string next = detail::JoinDocumentPath(current, segment);
        // Down the exact names, the last step is the exact path, already looked at.
        bool stepMayBeLink = exactMayBeLink;
        detail::FileStatus nextStatus =
            !changed && next == exact ? status : detail::StatusOfPath(next, stepMayBeLink);
        if (nextStatus.kind == detail::PathKind::missing) {
            if (!currentStatus) {
                currentStatus = detail::StatusOfPath(current);
            }
            if (currentStatus->kind != detail::PathKind::folder) {
                return std::nullopt;
            }
            const std::optional<Match> match = entryMatch(current, *currentStatus, segment);
            if (!match) {
                return std::nullopt;
            }
            next = detail::JoinDocumentPath(current, match->entry);
            nextStatus = detail::StatusOfPath(next, stepMayBeLink);
            changed = true;
            rule = std::max(rule, match->rule);
        }
        current = std::move(next);
        currentStatus = nextStatus;
        leafMayBeLink = stepMayBeLink;
    }
    if (changed && currentStatus && currentStatus->kind == detail::PathKind::file) {
        return Found{std::move(current), *currentStatus, rule, {}, {}, {}};
    }
    return std::nullopt;
}

std::unique_ptr<TStream> DocumentFiles::Open(const Found& file) {
    if (file.status.size > limits_.largestKeptFile) {
        ++filesOpened_;
        return std::make_unique<TFileStream>(file.path);
    }
    // Where letter case does not count, "/KEPT.html" names the file "/kept.html" was
    // kept as: one entry for both.
    std::string made;
    const std::string& key = file.fileKey.empty() ? (made = detail::FileKeyOfPath(file.path)) : file.fileKey;
    {
        const std::shared_lock lock(filesLock_);
        const auto kept = files_.find(key);
        if (kept != files_.end() && kept->second.status == file.status && kept->second.bytes) {
            return std::make_unique<TSharedBytesStream>(kept->second.bytes);
        }
    }
    ++filesOpened_;
    auto stream = std::make_unique<TFileStream>(file.path);
    const std::int64_t size = stream->Size();
    if (size > limits_.largestKeptFile) {
        return stream;  // it grew since the look: sent from the file, not kept
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    bytes.resize(static_cast<std::size_t>(stream->Read(bytes.data(), bytes.size())));
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    // Kept only when what was read is what the look described, and the file has not just
    // been changed (a change in the same clock tick would leave its status as it was).
    if (static_cast<std::int64_t>(shared->size()) == file.status.size && size == file.status.size &&
        settled(file.status)) {
        keepFile(key, KeptFile{file.status, shared, std::nullopt});
    }
    return std::make_unique<TSharedBytesStream>(std::move(shared));
}

bool DocumentFiles::IsUtf8Text(const Found& file) {
    std::string made;
    const std::string& key = file.fileKey.empty() ? (made = detail::FileKeyOfPath(file.path)) : file.fileKey;
    std::shared_ptr<const std::string> bytes;
    {
        const std::shared_lock lock(filesLock_);
        const auto kept = files_.find(key);
        if (kept != files_.end() && kept->second.status == file.status) {
            if (kept->second.utf8Text) {
                return *kept->second.utf8Text;
            }
            bytes = kept->second.bytes;
        }
    }
    Utf8Check check;
    std::int64_t judged = 0;
    if (bytes) {
        check.Add(*bytes);
        judged = static_cast<std::int64_t>(bytes->size());
    } else {
        ++filesOpened_;
        TFileStream stream(file.path);
        std::string chunk(64 * 1024, '\0');
        // An invalid sequence settles it; the rest need not be read.
        while (!check.Failed()) {
            const std::size_t got = stream.Read(chunk.data(), chunk.size());
            if (got == 0) {
                break;
            }
            check.Add(std::string_view(chunk.data(), got));
            judged += static_cast<std::int64_t>(got);
        }
    }
    const bool utf8Text = check.Valid() && check.HasNonAscii();
    // Kept only for the version the look described (read to its end, or found invalid).
    if (!settled(file.status) || (judged != file.status.size && !check.Failed())) {
        return utf8Text;
    }
    {
        const std::unique_lock lock(filesLock_);
        if (const auto kept = files_.find(key); kept != files_.end() && kept->second.status == file.status) {
            kept->second.utf8Text = utf8Text;
            return utf8Text;
        }
    }
    keepFile(key, KeptFile{file.status, nullptr, utf8Text});
    return utf8Text;
}

void DocumentFiles::keepFile(std::string key, KeptFile kept) {
    const auto size = static_cast<std::int64_t>(kept.bytes ? kept.bytes->size() : 0);
    if (size > limits_.keptBytes || limits_.keptFiles == 0) {
        return;
    }
    const std::unique_lock lock(filesLock_);
    if (const auto old = files_.find(key); old != files_.end()) {
        keptBytes_ -= keptSize(old->second);
        files_.erase(old);
    }
    // Any kept file may go to make room; it is read again at its next request.
    while (!files_.empty() && (keptBytes_ + size > limits_.keptBytes || files_.size() >= limits_.keptFiles)) {
        keptBytes_ -= keptSize(files_.begin()->second);
        files_.erase(files_.begin());
    }
    keptBytes_ += size;
    files_.emplace(std::move(key), std::move(kept));
}

namespace detail {

std::optional<std::string> ResolveDocumentFile(const std::string& contentFolder, std::string_view name) {
    DocumentFiles files;
    const std::shared_ptr<const DocumentFiles::Found> found = files.Resolve(contentFolder, name);
    if (!found) {
        return std::nullopt;
    }
    return found->path;
}

}  // namespace detail
}  // namespace tarvex
