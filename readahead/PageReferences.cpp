/*
 * Sorts the references of one file into what it is shown with and where the reader may go next.
 * ReadPageReferences takes the links in document order, resolves each through
 * ReferencedDocumentName against the current base, and puts the pages together by how likely they
 * are to be opened.
 */
#include "readahead/PageReferences.h"

#include <algorithm>
#include <utility>

#include "links/LinkTargets.h"
#include "text/RunTime.h"

namespace tarvex {

namespace {

// Looks for "next" among the tokens of a rel value, so "nofollow next" counts but "nextpage" does
// not. The end is capped at the size for the last token, and the step past it then ends the loop.
bool HasNextToken(std::string_view rel) {
    std::size_t i = 0;
    while (i < rel.size()) {
        const std::size_t end = std::min(rel.find_first_of(" \t\n\f\r", i), rel.size());
        if (SameText(rel.substr(i, end - i), "next")) {
            return true;
        }
        i = end + 1;
    }
    return false;
}

}  // namespace

PageReferences ReadPageReferences(std::string_view name, PageType type, std::string_view bytes) {
    PageReferences references;
    std::vector<std::string> next;
    std::vector<std::string> refresh;
    std::vector<std::string> later;
    std::string base(name);
    for (const PageLink& link : ReadPageLinks(bytes, type)) {
        // Resolved before the kind is looked at, because a base reference is itself relative to
        // the base so far. One that leads out of the book leaves that base unchanged.
        std::optional<std::string> target = detail::ReferencedDocumentName(base, link.url);
        if (link.kind == LinkKind::base) {
            // The references after it resolve against it (as if it were a page in that folder).
            if (target) {
                base = std::move(*target);
            }
            continue;
        }
        if (!target) {
            continue;
        }
        switch (link.kind) {
        case LinkKind::styleSheet:
        case LinkKind::script:
        case LinkKind::moduleScript:
        case LinkKind::resource:
        case LinkKind::frame:
            references.resources.push_back(std::move(*target));
            break;
        case LinkKind::refresh:
            refresh.push_back(std::move(*target));
            break;
        case LinkKind::navigation:
            if (HasNextToken(link.rel)) {
                next.push_back(std::move(*target));
            } else if (link.element != "link") {
                // A link element's other relations (prev, index, author) name pages the links repeat.
                later.push_back(std::move(*target));
            }
            break;
        case LinkKind::plugin:
        case LinkKind::base:
            break;
        }
    }
    references.pages = std::move(next);
    references.pages.insert(references.pages.end(), refresh.begin(), refresh.end());
    // A page already listed keeps its earlier, better place, so a plain link to the next page does
    // not repeat it.
    for (std::string& page : later) {
        if (std::find(references.pages.begin(), references.pages.end(), page) == references.pages.end()) {
            references.pages.push_back(std::move(page));
        }
    }
    return references;
}

namespace detail {

std::optional<std::string> ReferencedDocumentName(std::string_view pageName, std::string_view reference) {
    // No port leads into the book here: reading ahead follows only relative and rooted links.
    LinkTarget target = ResolveLinkTarget(reference, FolderOfDocumentName(pageName), 0);
    // The bare root names a folder, not a file to read.
    if (target.kind != LinkTarget::Kind::book || target.name == "/") {
        return std::nullopt;
    }
    return std::move(target.name);
}

}  // namespace detail
}  // namespace tarvex
