#include "test_support/TempFolder.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace tarvex {

namespace {

// Texts of the program are bytes, UTF-8 in the tests: the same name on every system.
std::filesystem::path fromUtf8(std::string_view bytes) {
    return std::filesystem::path(std::u8string(bytes.begin(), bytes.end()));
}

}  // namespace

TempFolder::TempFolder() {
    // A new folder of a random name, made by this call alone (create_directory is false for an existing one).
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = std::filesystem::temp_directory_path() / ("tarvex-" + std::to_string(random() % 1000000000));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::folder() const {
    const std::u8string text = path_.u8string();
    return std::string(text.begin(), text.end()) + "/";
}

std::filesystem::path TempFolder::writeFile(std::string_view relative, std::string_view bytes) const {
    const std::filesystem::path file = path_ / fromUtf8(relative).relative_path();
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path());
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
    return file;
}

std::filesystem::path TempFolder::makeFolder(std::string_view relative) const {
    const std::filesystem::path dir = path_ / fromUtf8(relative).relative_path();
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace tarvex
