// The content-type lookup against the two ways it could have gone: the scan of a short
// table that came before the generated one, and a scan of the whole generated table.
// Same names in the same run; compare the ratios, not the absolute times.
//   build/book/content_types_bench
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "book/ContentTypeTable.h"
#include "book/ContentTypes.h"
#include "text/RunTime.h"

namespace {

using tarvex::detail::ContentTypeRow;

// What a book's page asks for, in the letter cases books use; the last two are in no table.
constexpr std::array<std::string_view, 12> kExtensions = {".html", ".jpg", ".css", ".js", ".png", ".JPG", ".gif",
                                                          ".woff2", ".txt", ".svg", ".php", ".asp"};

// The shape of the earlier lookup: a scan, letter case not counted. Over 46 rows (the count
// it had; the first 46 of the generated table stand in, and these names are not among them)
// it costs what the earlier lookup cost for every .html and every unknown name: a scan to
// the end. Over the whole generated table it is what a plain scan would cost now.
std::string_view scan(std::span<const ContentTypeRow> rows, std::string_view extension) {
    if (extension.empty() || extension.front() != '.') {
        return {};
    }
    extension.remove_prefix(1);
    for (const ContentTypeRow& row : rows) {
        if (tarvex::SameText(row.extension, extension)) {
            return row.contentType;
        }
    }
    return {};
}

void lookUp(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string_view extension : kExtensions) {
            benchmark::DoNotOptimize(tarvex::detail::ContentTypeOfExtension(extension));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kExtensions.size()));
}

void scanOf46Rows(benchmark::State& state) {
    const std::span<const ContentTypeRow> rows = tarvex::detail::ContentTypeRows().first(46);
    for (auto _ : state) {
        for (const std::string_view extension : kExtensions) {
            benchmark::DoNotOptimize(scan(rows, extension));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kExtensions.size()));
}

void scanOfWholeTable(benchmark::State& state) {
    const std::span<const ContentTypeRow> rows = tarvex::detail::ContentTypeRows();
    for (auto _ : state) {
        for (const std::string_view extension : kExtensions) {
            benchmark::DoNotOptimize(scan(rows, extension));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kExtensions.size()));
}

BENCHMARK(lookUp);
BENCHMARK(scanOf46Rows);
BENCHMARK(scanOfWholeTable);

}  // namespace

BENCHMARK_MAIN();
