#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvex {

// A fresh folder below the system's temporary folder, removed with everything in it
// when the object goes. Tests write the small files they need into it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder as text, always ending with "/" (the form a content folder has).
    std::string folder() const;

    // Writes bytes to a file below the folder, creating the sub-folders on the way.
    // Returns the file's full path.
    std::filesystem::path writeFile(std::string_view relative, std::string_view bytes) const;
    // Creates a sub-folder (and its parents); returns its full path.
    std::filesystem::path makeFolder(std::string_view relative) const;

private:
    std::filesystem::path path_;
};

}  // namespace tarvex
