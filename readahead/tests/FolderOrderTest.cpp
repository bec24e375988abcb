#include "readahead/FolderOrder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "text/Streams.h"

namespace tarvex {
namespace {

using Entry = ReadAheadFiles::Entry;

std::vector<std::string> namesOf(std::span<const Entry> entries) {
    std::vector<std::string> names;
    for (const Entry& e : entries) names.push_back(e.name);
    return names;
}

// The files strictly between two of a sweep, and only when all of them are files holding no
// more than the gap's bytes together: the drive passes over them, but not over a folder or a
// large file.
TEST(FolderOrder, ASmallGapIsTheFilesStrictlyBetweenTwoHoldingAtMostItsBytesTogether) {
    const std::vector<Entry> entries = {
        {"a.css", 5, true}, {"b.png", 10, true}, {"c.png", 6, true},  {"d.js", 1, true},
        {"e", 0, false},    {"f.js", 1, true},   {"g.big", 40, true}, {"h.js", 1, true},
    };
    struct Case {
        const char* first;
        const char* last;
        std::int64_t most;
        std::vector<std::string> gap;
    };
    const Case cases[] = {
        {"a.css", "d.js", 16, {"b.png", "c.png"}},  // exactly the gap's bytes: 10 + 6
        {"a.css", "d.js", 15, {}},                  // one byte more than allowed, though each file is small
        {"a.css", "c.png", 10, {"b.png"}},          // neither end is in its own gap
        {"a.css", "b.png", 100, {}},                // neighbours: nothing between
        {"d.js", "f.js", 100, {}},                  // a folder between
        {"f.js", "h.js", 39, {}},                   // a large file between
        {"f.js", "h.js", 40, {"g.big"}},
        {"a.bmp", "b.zzz", 100, {"a.css", "b.png"}},  // ends that are not listed themselves
    };
    for (const Case& c : cases) {
        EXPECT_EQ(namesOf(detail::SmallGap(entries, c.first, c.last, c.most)), c.gap)
            << c.first << " .. " << c.last << " within " << c.most;
    }
}

// Listings of folders by name; counts how often each folder is listed.
class ListedFolders : public ReadAheadFiles {
public:
    std::map<std::string, std::vector<Entry>> folders;
    std::map<std::string, int> listings;

    std::optional<std::string> Resolve(std::string_view) override { return std::nullopt; }
    std::unique_ptr<TStream> Open(const std::string&) override { return nullptr; }
    std::vector<Entry> List(const std::string& folder, std::size_t) override {
        ++listings[folder];
        return folders[folder];
    }
};

std::vector<std::string> namesOf(const std::vector<GapFile>& gap) {
    std::vector<std::string> names;
    for (const GapFile& file : gap) names.push_back(file.name + " " + file.path);
    return names;
}

// The gap of two files of a sweep in one folder, named in the next file's document folder
// (which may name the folder in other letters than its path); files of two folders have none.
TEST(FolderOrder, SweepGapsLieBetweenTwoFilesOfOneFolderListedOnce) {
    ListedFolders files;
    files.folders["/book/s/"] = {{"a.css", 1, true}, {"b.css", 1, true}, {"c.css", 1, true}, {"d.css", 1, true}};
    files.folders["/book/t/"] = {{"a.css", 1, true}, {"b.css", 1, true}, {"c.css", 1, true}};
    files.folders["/book/"] = {{"a.css", 1, true}, {"b.css", 1, true}, {"s", 0, false}};
    SweepGaps gaps(files, 100, 4096);
    EXPECT_EQ(namesOf(gaps.Between("/book/s/a.css", "/book/s/c.css", "/S/c.css")),
              (std::vector<std::string>{"/S/b.css /book/s/b.css"}));
    EXPECT_EQ(namesOf(gaps.Between("/book/s/c.css", "/book/s/x.css", "/s/x.css")),
              (std::vector<std::string>{"/s/d.css /book/s/d.css"}));
    EXPECT_EQ(files.listings["/book/s/"], 1);
    // Another folder of the same name's length, and a file above the folder.
    EXPECT_TRUE(gaps.Between("/book/s/a.css", "/book/t/c.css", "/t/c.css").empty());
    EXPECT_TRUE(gaps.Between("/book/a.css", "/book/s/c.css", "/s/c.css").empty());
    EXPECT_TRUE(gaps.Between("/book/s/a.css", "/book/t.css", "/t.css").empty());
    EXPECT_EQ(files.listings.count("/book/t/"), 0U);
    EXPECT_EQ(files.listings.count("/book/"), 0U);
}

}  // namespace
}  // namespace tarvex
