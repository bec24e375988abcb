#pragma once
// A disc image's name trees as each system reads them, through an ISO 9660 library: the
// plain ISO 9660 names, the Joliet names (Windows) and the Rock Ridge names (Linux). One
// implementation per system: DiscImageIsofs.cpp reads images; the Windows program does not.

#include <cstdint>
#include <string>
#include <vector>

namespace tarvex {

enum class NameTree {
    plain,      // ISO 9660's own names (8.3 at level 1, capitals, digits and "_")
    joliet,     // UTF-16 names of up to 64 units: what Windows reads
    rockRidge,  // the names, links and mode bits of the author's file system: what Linux reads
};

enum class PlainNameCase {
    asRecorded,  // as Windows shows them: capitals, ";1" dropped
    lower,       // as Linux shows them (its iso9660 default): lower case, ";1" dropped
};

struct DiscImageEntry {
    enum class Type { file, folder, link, other };
    std::string name;  // below the image's root, "/" between folders, no leading "/"
    Type type = Type::file;
    std::int64_t size = 0;
    std::uint32_t block = 0;  // where a file's data starts: the same file in every tree
    unsigned mode = 0;        // permission bits (Rock Ridge's own, else the library's defaults)
    std::string linkTarget;   // a link's target as written
};

struct DiscImageTrees {
    bool joliet = false;
    bool rockRidge = false;
    std::string volume;
};

// Which trees the image holds; raises EInOutError when it is no image the library reads.
[[nodiscard]] DiscImageTrees ReadDiscImageTrees(const std::string& imagePath);

// Lists one tree and writes it below targetFolder (existing, ending with its separator) as
// that tree shows it: pages, style sheets, scripts and run.txt with their bytes, every other
// file as a file of its size without data (the check reads no other), links whose target stays inside the image as
// links; a link that leads out of the image is listed but not written.
[[nodiscard]] std::vector<DiscImageEntry> ExtractDiscImageTree(const std::string& imagePath, NameTree tree,
                                                               PlainNameCase plainCase, const std::string& targetFolder);

}  // namespace tarvex
