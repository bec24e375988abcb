/*
 * Reads a disc image through libisofs and writes one of its name trees to disk, so that the check
 * can work on ordinary files. Each public function builds an ImportedImage, whose constructor
 * starts the library once and imports the image with flags that shut out the trees not wanted. For
 * an extraction, walk then goes down from the root, writes folders, files and links below the
 * target and collects their entries. Links are judged twice: by the words of their target while
 * walking, and by where they really lead once the whole tree is on disk.
 */
#include "text/SystemFiles.h"
#include "check/DiscImage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/types.h>
#include <system_error>

#include <libisofs/libisofs.h>

#include "errors/IdException.h"
#include "links/PageLinks.h"

namespace tarvex {

namespace {

// The static local runs the set-up once, at the first image, and makes threads that come at the
// same time wait for it. When it throws, the static stays unset and the next call tries again.
void startLibrary() {
    static const bool started = [] {
        if (iso_init() < 0) {
            throw EInOutError("The ISO 9660 library cannot start");
        }
        // Its messages would go to standard error; the check says what it found itself.
        iso_set_msgs_severities(const_cast<char*>("NEVER"), const_cast<char*>("NEVER"), const_cast<char*>(""));
        // Joliet's UTF-16 and Rock Ridge's bytes come out as UTF-8, whatever the locale.
        iso_set_local_charset(const_cast<char*>("UTF-8"), 0);
        return true;
    }();
    (void)started;
}

// One imported tree; released with the image.
class ImportedImage {
public:
    // A flag of 1 shuts its tree out; with both at 1 only the plain names are left. plainMap says
    // how those are written: 1 drops the ";1", 3 also makes them lower case.
    ImportedImage(const std::string& path, int noJoliet, int noRockRidge, int plainMap) {
        startLibrary();
        if (iso_image_new("check", &image_) < 0) {
            throw EInOutError("The ISO 9660 library cannot start");
        }
        IsoDataSource* source = nullptr;
        if (iso_data_source_new_from_file(path.c_str(), &source) < 0) {
            iso_image_unref(image_);
            throw EInOutError("Cannot open the image " + path, errno);
        }
        IsoReadOpts* options = nullptr;
        iso_read_opts_new(&options, 0);
        iso_read_opts_set_no_joliet(options, noJoliet);
        iso_read_opts_set_no_rockridge(options, noRockRidge);
        iso_read_opts_set_no_iso1999(options, 1);
        iso_read_opts_set_no_aaip(options, 1);
        iso_read_opts_set_preferjoliet(options, noRockRidge != 0 ? 1 : 0);
        iso_read_opts_set_ecma119_map(options, plainMap);
        iso_read_opts_set_joliet_map(options, 1);
        iso_read_opts_set_input_charset(options, const_cast<char*>("UTF-8"));
        const int status = iso_image_import(image_, source, options, &features_);
        iso_read_opts_free(options);
        // The import takes a reference of its own to the source, so this one can go although file
        // contents are read later.
        iso_data_source_unref(source);
        if (status < 0) {
            iso_image_unref(image_);  // no destructor runs for an object not made
            throw EInOutError("Not an ISO 9660 image the library reads: " + path);
        }
    }
    ~ImportedImage() {
        if (features_ != nullptr) {
            iso_read_image_features_destroy(features_);
        }
        iso_image_unref(image_);
    }
    // Two owners would release the same image and features twice.
    ImportedImage(const ImportedImage&) = delete;
    ImportedImage& operator=(const ImportedImage&) = delete;

    IsoImage* Image() const { return image_; }
    IsoReadImageFeatures* Features() const { return features_; }

private:
    IsoImage* image_ = nullptr;
    IsoReadImageFeatures* features_ = nullptr;
};

// The files whose bytes the check reads: pages, style sheets, scripts, and run.txt.
bool readByTheCheck(const std::string& name) {
    // Both spellings are needed because plain names taken as recorded are in capitals: run.txt is
    // then RUN.TXT.
    return PageTypeOfName(name, LinkKind::moduleScript).has_value() ||
           std::filesystem::path(name).extension() == ".txt" || std::filesystem::path(name).extension() == ".TXT";
}

// The first open creates the file and shows that the place can be written. Without data,
// resize_file then stretches the empty file, which must exist by then, to its size: the book check
// sees the right name and size, and the bytes read as zeros.
void copyFile(IsoFile* file, const std::filesystem::path& target, std::int64_t size, bool withData) {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw EInOutError("Cannot write " + target.string(), errno);
    }
    out.close();
    if (!withData) {
        std::filesystem::resize_file(target, static_cast<std::uintmax_t>(size));
        return;
    }
    out.open(target, std::ios::binary | std::ios::trunc);
    IsoStream* stream = iso_file_get_stream(file);
    if (iso_stream_open(stream) < 0) {
        throw EInOutError("Cannot read " + target.filename().string() + " from the image");
    }
    char buffer[64 * 1024];
    for (;;) {
        const int read = iso_stream_read(stream, buffer, sizeof buffer);
        if (read <= 0) {
            break;
        }
        out.write(buffer, read);
    }
    iso_stream_close(stream);
}

// Whether a link's target, taken from its folder, stays inside the image.
bool staysInside(const std::string& linkName, const std::string& target) {
    if (target.empty() || target.front() == '/') {
        return false;
    }
    // Depth counts the folders between the image's root and the point reached, starting in the
    // link's own folder. For a/b/link it starts at 2: ../../x goes 1, 0, 1 and stays inside, while
    // ../../../x reaches -1 and is refused at once, even if later parts would lead back in.
    int depth = static_cast<int>(std::count(linkName.begin(), linkName.end(), '/'));
    for (const auto& part : std::filesystem::path(target)) {
        if (part == "..") {
            if (--depth < 0) {
                return false;
            }
        } else if (part != "." && !part.empty()) {
            // Any other part goes one level down; "." and the empty part that a trailing slash
            // gives leave the depth as it is.
            ++depth;
        }
    }
    return true;
}

// Calls itself for folders, with prefix holding the path so far and its closing slash, so that
// entry names run from the image's root. A folder is created and listed before its contents, since
// its files could not be written otherwise. A folder whose children the library does not give adds
// nothing.
void walk(IsoDir* dir, const std::string& prefix, const std::filesystem::path& target,
          std::vector<DiscImageEntry>& entries) {
    IsoDirIter* iterator = nullptr;
    if (iso_dir_get_children(dir, &iterator) != 1) {
        return;
    }
    IsoNode* node = nullptr;
    while (iso_dir_iter_next(iterator, &node) == 1) {
        DiscImageEntry entry;
        const std::string leaf = iso_node_get_name(node);
        if (leaf.empty() || leaf == "." || leaf == ".." || leaf.find('/') != std::string::npos) {
            continue;  // no name a system lists; nothing to write outside the folder
        }
        entry.name = prefix + leaf;
        // The mask drops the file type, which entry.type carries, and keeps the permission bits
        // with set-user-ID, set-group-ID and sticky.
        entry.mode = static_cast<unsigned>(iso_node_get_mode(node)) & 07777U;
        const std::filesystem::path path = target / detail::FileSystemPath(entry.name);
        switch (iso_node_get_type(node)) {
        case LIBISO_DIR:
            entry.type = DiscImageEntry::Type::folder;
            std::filesystem::create_directories(path);
            entries.push_back(entry);
            walk(reinterpret_cast<IsoDir*>(node), entry.name + "/", target, entries);
            continue;
        case LIBISO_FILE: {
            auto* file = reinterpret_cast<IsoFile*>(node);
            entry.size = static_cast<std::int64_t>(iso_file_get_size(file));
            // The entry's block stays 0 unless the library answers 1. The image check matches
            // files between two trees by this number.
            std::uint32_t block = 0;
            if (iso_file_get_old_image_lba(file, &block, 0) == 1) {
                entry.block = block;
            }
            copyFile(file, path, entry.size, readByTheCheck(entry.name));
            break;
        }
        case LIBISO_SYMLINK: {
            entry.type = DiscImageEntry::Type::link;
            entry.linkTarget = iso_symlink_get_dest(reinterpret_cast<IsoSymlink*>(node));
            if (staysInside(entry.name, entry.linkTarget)) {
                // A link can be made before its target exists, so the order of the walk does not
                // matter here. The entry is added whether or not the link was written.
                std::error_code ec;
                std::filesystem::create_symlink(entry.linkTarget, path, ec);
            }
            break;
        }
        default: entry.type = DiscImageEntry::Type::other; break;
        }
        entries.push_back(std::move(entry));
    }
    iso_dir_iter_free(iterator);
}

}  // namespace

DiscImageTrees ReadDiscImageTrees(const std::string& imagePath) {
    // Neither tree is shut out, as the question is which ones the image has.
    const ImportedImage imported(imagePath, 0, 0, 1);
    DiscImageTrees trees;
    trees.joliet = iso_read_image_features_has_joliet(imported.Features()) != 0;
    trees.rockRidge = iso_read_image_features_has_rockridge(imported.Features()) != 0;
    if (const char* volume = iso_image_get_volume_id(imported.Image())) {
        trees.volume = volume;
    }
    return trees;
}

std::vector<DiscImageEntry> ExtractDiscImageTree(const std::string& imagePath, NameTree tree, PlainNameCase plainCase,
                                                 const std::string& targetFolder) {
    // Only the tree asked for is let in: joliet gives the flags 0 and 1, rockRidge 1 and 0, plain
    // 1 and 1.
    const ImportedImage imported(imagePath, tree == NameTree::joliet ? 0 : 1, tree == NameTree::rockRidge ? 0 : 1,
                                 plainCase == PlainNameCase::lower ? 3 : 1);
    std::vector<DiscImageEntry> entries;
    const std::filesystem::path target = detail::FileSystemPath(targetFolder);
    walk(iso_image_get_root(imported.Image()), "", target, entries);
    // A link that stays inside by its words may leave through a folder link above it: such
    // a link is taken away, as one that leads out.
    const std::string inside = detail::NameOfPath(std::filesystem::canonical(target)) + "/";
    // This waits for the end of the walk, when the links can be followed on disk. Example: with
    // d/up pointing to "..", a link k to d/up/../x counts 1, 2, 1, 2 in staysInside and passes,
    // but d/up is really the root and the next ".." leaves it. The entry stays in the list, so a
    // caller can tell such a link by its absence on disk.
    for (const DiscImageEntry& entry : entries) {
        const std::filesystem::path path = target / detail::FileSystemPath(entry.name);
        std::error_code ec;
        if (entry.type == DiscImageEntry::Type::link && std::filesystem::is_symlink(path, ec)) {
            const std::string real = detail::NameOfPath(std::filesystem::weakly_canonical(path, ec));
            // The slash at the end of both keeps a neighbour such as /tmp/a1 from passing as
            // inside /tmp/a, and lets a link to the root itself pass. A path that cannot be
            // resolved, such as a ring of links, counts as outside.
            if (ec || !(real + "/").starts_with(inside)) {
                std::filesystem::remove(path, ec);
            }
        }
    }
    return entries;
}

}  // namespace tarvex
