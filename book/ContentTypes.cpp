#include "book/ContentTypes.h"

#include <algorithm>
#include <array>

#include "book/ContentTypeTable.h"
#include "text/RunTime.h"

namespace tarvex::detail {

std::string_view ContentTypeOfExtension(std::string_view extension) {
    if (extension.size() < 2 || extension.front() != '.' || extension.size() - 1 > kLongestContentTypeExtension) {
        return {};
    }
    // Books made on Windows name their files in any case: STYLE.CSS is a style sheet.
    std::array<char, 64> lowered{};
    const std::size_t length = extension.size() - 1;
    if (length > lowered.size()) {
        return {};
    }
    for (std::size_t i = 0; i < length; ++i) lowered[i] = LowerAscii(extension[i + 1]);
    const std::string_view key(lowered.data(), length);
    // A binary search of the sorted table: about eleven comparisons of short texts.
    const std::span<const ContentTypeRow> rows = ContentTypeRows();
    const auto row = std::lower_bound(rows.begin(), rows.end(), key,
                                      [](const ContentTypeRow& r, std::string_view k) { return r.extension < k; });
    return row != rows.end() && row->extension == key ? row->contentType : std::string_view{};
}

}  // namespace tarvex::detail
