/*
 * Turns the query text of a search request into its parts and search results into a finished HTML
 * page. ParseSearchRequest and SearchTarget are the two directions of one address format, so a
 * link written into one page is read back when it is followed. SearchResultsPage works only on the
 * hits and progress handed to it, and nothing is kept between calls. Text that becomes part of an
 * address is percent-encoded first and escaped as HTML after that.
 */
#include "search/SearchPage.h"

#include <charconv>

#include "text/IdURI.h"

namespace tarvex {

namespace {

// Everything but unreserved characters and, in a path, "/" percent-encoded.
std::string percentEncoded(std::string_view text, bool path) { return detail::PercentEncode(text, path ? "/" : ""); }

// The & before start has to be escaped inside the attribute. text goes in as it is, so it must
// already be HTML.
std::string pageLink(std::size_t start, std::string_view query, std::string_view text) {
    return "<a href=\"" + detail::EscapedSearchHtml(SearchTarget(query, start)) + "\">" + std::string(text) + "</a>";
}

}  // namespace

// Splits at & and = before decoding, so an escaped & (%26) stays inside its value. A repeated key
// overrides the earlier one, and q without = gives an empty query.
SearchRequest ParseSearchRequest(std::string_view queryText) {
    SearchRequest request;
    std::size_t at = 0;
    // at ends one past the text: for "q=a&start=40" (12 characters) the pieces start at 0 and 4,
    // then at is 13 and the loop is over.
    while (at <= queryText.size()) {
        const std::size_t end = std::min(queryText.find('&', at), queryText.size());
        const std::string_view piece = queryText.substr(at, end - at);
        at = end + 1;
        const std::size_t equals = piece.find('=');
        const std::string_view key = piece.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
        if (key == "q") {
            request.query = TIdURI::DecodeURL(value);
        } else if (key == "start") {
            // Only a value that is a number to its last character counts: 12x, -1, nothing at all
            // or a number too large for size_t leaves start as it was.
            std::size_t start = 0;
            const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), start);
            if (error == std::errc() && stop == value.data() + value.size()) {
                request.start = start;
            }
        }
    }
    return request;
}

// A start of 0 is left out, as ParseSearchRequest assumes it when the key is absent.
std::string SearchTarget(std::string_view query, std::size_t start) {
    std::string target = std::string(kSearchPath) + "?q=" + percentEncoded(query, false);
    if (start > 0) {
        target += "&start=" + std::to_string(start);
    }
    return target;
}

std::string EncodedSearchWords(std::string_view words) {
    return percentEncoded(words, false);
}

std::string SearchProgressText(const SearchProgress& progress) {
    return std::to_string(progress.indexed) + " / " + std::to_string(progress.pages) + " 쪽";
}

std::string SearchResultsPage(const SearchRequest& request, const SearchResults& results,
                              const SearchProgress& progress) {
    const std::string query = detail::EscapedSearchHtml(request.query);
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width\"><title>";
    html += request.query.empty() ? std::string(kSearchTitleText) : query + " - " + std::string(kSearchTitleText);
    html +=
        "</title><style>body{font-family:sans-serif;max-width:50em;margin:1em auto;padding:0 1em}"
        "mark{background:#fe6}.hit{margin:1.2em 0}.hit a{font-size:1.1em}.snippet{margin:.2em 0;color:#333}"
        ".place{color:#080;font-size:.85em}.progress{color:#666}</style></head><body>\n<h1>";
    html += kSearchTitleText;
    html += "</h1>\n<form method=\"get\" action=\"";
    html += kSearchPath;
    html += "\"><input type=\"search\" name=\"q\" size=\"40\" value=\"" + query + "\" autofocus> <button>";
    html += kSearchButtonText;
    html += "</button></form>\n";
    if (!progress.done) {
        html += "<p class=\"progress\">색인 중: " + SearchProgressText(progress) + "</p>\n";
    }
    if (request.query.empty()) {
        html += "<p>" + std::string(kSearchAskText) + "</p>\n";
    } else if (results.total == 0) {
        html += "<p>" + std::string(kSearchNothingFoundText) + "</p>\n";
    } else {
        // Both the number of the last hit shown (counted from 1) and the start of the next page
        // (counted from 0): with start 20 and 20 hits the line reads 21–40 and the next link says
        // start=40.
        const std::size_t last = request.start + results.hits.size();
        html += "<p>찾은 쪽 " + std::to_string(results.total) + "개 중 " + std::to_string(request.start + 1) + "–" +
                std::to_string(last) + "</p>\n";
        for (const SearchHit& hit : results.hits) {
            const std::string href = detail::EscapedSearchHtml(percentEncoded(hit.name, true));
            // hit.title is HTML already, and escaping it again would show its marks as text; the
            // name is plain text and needs it.
            const std::string title = hit.title.empty() ? detail::EscapedSearchHtml(hit.name) : hit.title;
            html += "<div class=\"hit\"><a href=\"" + href + "\">" + title + "</a><div class=\"snippet\">" +
                    hit.snippet + "</div><div class=\"place\">" + detail::EscapedSearchHtml(hit.name) +
                    "</div></div>\n";
        }
        html += "<p>";
        if (request.start > 0) {
            // start comes from the address and need not be a multiple of 20: 45 goes back to 25,
            // and 5 goes to 0, where a plain subtraction would wrap round.
            html += pageLink(request.start > kHitsPerPage ? request.start - kHitsPerPage : 0, request.query,
                             kSearchPreviousText);
        }
        if (last < results.total) {
            if (request.start > 0) {
                html += ' ';
            }
            html += pageLink(last, request.query, kSearchNextText);
        }
        html += "</p>\n";
    }
    html += "</body></html>\n";
    return html;
}

}  // namespace tarvex
