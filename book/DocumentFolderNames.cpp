// The folder tables of DocumentFiles: each folder's names, found without regard to
// letter case or by their canonical form, listed once for each version of the folder.

#include <filesystem>
#include <mutex>
#include <system_error>

#include "book/DocumentFiles.h"
#include "text/RunTime.h"
#include "text/UnicodeText.h"

namespace tarvex {

namespace {

// The key a name is found by in the forms table: its NFC form, ASCII letter case not
// counted. None for an ASCII name (its own form, already in the names table) and for one
// that is not UTF-8.
std::optional<std::string> formKey(std::string_view name) {
    Utf8Check check;
    check.Add(name);
    if (!check.Valid() || !check.HasNonAscii()) {
        return std::nullopt;
    }
    std::optional<std::string> composed = NormalizedText(name, UnicodeForm::nfc);
    if (!composed) {
        return std::nullopt;
    }
    return LowerCase(*composed);
}

}  // namespace

std::optional<DocumentFiles::Match> DocumentFiles::entryMatch(const std::string& folder,
                                                             const detail::FileStatus& status,
                                                             std::string_view segment) {
    const std::string key = LowerCase(segment);
    const auto lookUp = [&key, &segment](const FolderNames& index) -> std::optional<Match> {
        if (const auto entry = index.names.find(key); entry != index.names.end()) {
            if (!entry->second) {
                return std::nullopt;  // several entries share these letters: no guess
            }
            return Match{*entry->second, NameRule::letterCase};
        }
        const std::optional<std::string> form = formKey(segment);
        if (!form) {
            return std::nullopt;
        }
        const auto entry = index.forms.find(*form);
        if (entry == index.forms.end() || !entry->second) {
            return std::nullopt;
        }
        return Match{*entry->second, NameRule::normalization};
    };
    const std::string folderKey = detail::FileKeyOfPath(folder);
    {
        const std::shared_lock lock(foldersLock_);
        const auto kept = folders_.find(folderKey);
        if (kept != folders_.end() && kept->second->status == status) {
            return lookUp(*kept->second);
        }
    }
    // The folder's names as they are now; the status was taken before the listing, so a
    // change made while it runs shows as a new status at the next look.
    auto index = std::make_shared<FolderNames>();
    index->status = status;
    ++foldersListed_;
    std::error_code ec;
    std::filesystem::directory_iterator it(detail::FileSystemPath(folder), ec);
    if (ec) {
        return std::nullopt;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) {
            return std::nullopt;
        }
        std::string entry = detail::NameOfPath(it->path().filename());
        if (std::optional<std::string> form = formKey(entry)) {
            auto [slot, added] = index->forms.try_emplace(std::move(*form), entry);
            if (!added) {
                slot->second.reset();
            }
        }
        auto [slot, added] = index->names.try_emplace(LowerCase(entry), std::move(entry));
        if (!added) {
            slot->second.reset();  // several entries share the name: no guess
        }
    }
    std::optional<Match> match = lookUp(*index);
    if (settled(status)) {
        keepFolder(folderKey, std::move(index));
    }
    return match;
}

void DocumentFiles::keepFolder(const std::string& folderKey, std::shared_ptr<const FolderNames> index) {
    const std::size_t count = index->Count();
    if (count > limits_.indexedNames || limits_.indexedFolders == 0) {
        return;  // a folder larger than the whole budget is listed on each miss
    }
    const std::unique_lock lock(foldersLock_);
    if (const auto old = folders_.find(folderKey); old != folders_.end()) {
        indexedNames_ -= old->second->Count();
        folders_.erase(old);
    }
    // Room is made by dropping other folders; any will do, a dropped one is listed again
    // at its next miss.
    while (!folders_.empty() &&
           (indexedNames_ + count > limits_.indexedNames || folders_.size() >= limits_.indexedFolders)) {
        indexedNames_ -= folders_.begin()->second->Count();
        folders_.erase(folders_.begin());
    }
    indexedNames_ += count;
    folders_.emplace(folderKey, std::move(index));
}

}  // namespace tarvex
