#include "links/HtmlPieces.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "links/TextLinks.h"
#include "text/RunTime.h"
#include "text/Streams.h"

namespace tarvex {

namespace {

constexpr std::array<std::string_view, 16> kVoidElements = {"area",   "base", "br",    "col",   "embed", "hr",
                                                            "img",    "input", "keygen", "link", "meta",  "param",
                                                            "source", "track", "wbr",   "image"};
// Closed by the next sibling of their kind: a page of them nests no deeper.
constexpr std::array<std::string_view, 16> kSelfEnding = {"p",     "li",    "dt",    "dd",    "option", "optgroup",
                                                          "tr",    "td",    "th",    "tbody", "thead",  "tfoot",
                                                          "colgroup", "rb", "rt",    "rp"};
// Read as text up to their own end tag.
constexpr std::array<std::string_view, 8> kRawText = {"script",  "style",    "textarea", "title",
                                                      "xmp",     "noembed",  "noframes", "iframe"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isNameByte(char c) {
    return c != '>' && c != '/' && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The end of the tag whose name ends at i: after its ">" (quoted values skipped), or
// npos; words counts the blank-separated words after the name (its attributes, or more).
std::size_t tagEnd(std::string_view html, std::size_t i, bool& selfClosing, std::size_t& words) {
    char quote = 0;
    for (; i < html.size(); ++i) {
        const char c = html[i];
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (!isBlank(c) && isBlank(html[i - 1])) {
            ++words;
        }
        if (quote == 0 && c == '>') {
            selfClosing = i > 0 && html[i - 1] == '/';
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// Where "</name" begins at or after i, letter case not counted; npos when nowhere.
std::size_t endTagOf(std::string_view html, std::size_t i, std::string_view name) {
    while ((i = html.find("</", i)) != std::string_view::npos) {
        if (html.size() - i - 2 >= name.size() && SameText(html.substr(i + 2, name.size()), name)) {
            return i;
        }
        i += 2;
    }
    return std::string_view::npos;
}

}  // namespace

HtmlPiece NextHtmlPiece(std::string_view html, bool atEnd) {
    const std::size_t limit = std::min(html.size(), kHtmlPieceBytes);
    const auto cutAt = [&](std::size_t tagStart) { return HtmlPiece{tagStart > 0 ? tagStart : limit}; };
    std::size_t lastTag = 0;
    std::size_t depth = 0;
    std::size_t i = 0;
    while (true) {
        i = html.find('<', i);
        if (i == std::string_view::npos || i >= limit) {
            break;
        }
        lastTag = i;
        std::size_t next = std::string_view::npos;
        if (html.compare(i, 4, "<!--") == 0) {
            next = html.find("-->", i + 4);
            next = next == std::string_view::npos ? next : next + 3;
        } else if (i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?')) {
            next = html.find('>', i + 2);
            next = next == std::string_view::npos ? next : next + 1;
        } else if (i + 1 < html.size() && (std::isalpha(static_cast<unsigned char>(html[i + 1])) || html[i + 1] == '/')) {
            const bool endTag = html[i + 1] == '/';
            std::size_t nameEnd = i + (endTag ? 2 : 1);
            while (nameEnd < html.size() && isNameByte(html[nameEnd])) {
                ++nameEnd;
            }
            const std::string name = LowerCase(html.substr(i + (endTag ? 2 : 1), nameEnd - i - (endTag ? 2 : 1)));
            bool selfClosing = false;
            std::size_t words = 0;
            next = tagEnd(html, nameEnd, selfClosing, words);
            if (words > kHtmlTagAttributes) {
                // The parser compares each attribute with those before it: such a tag is left out.
                if (i > 0) {
                    return HtmlPiece{i};
                }
                return HtmlPiece{next == std::string_view::npos ? limit : next, true};
            }
            const bool nests = !among(kVoidElements, name) && !among(kSelfEnding, name) && !selfClosing;
            if (endTag) {
                depth -= nests && depth > 0 ? 1 : 0;
            } else if (nests) {
                if (depth == kHtmlPieceDepth) {
                    return cutAt(i);  // this element would nest one deeper than a piece may
                }
                ++depth;
                if (among(kRawText, name) && next != std::string_view::npos) {
                    next = endTagOf(html, next, name);
                }
            }
        } else {
            next = i + 1;
        }
        if (next == std::string_view::npos) {
            break;  // the rest is one comment, tag or script body
        }
        i = next;
    }
    if (atEnd && html.size() <= kHtmlPieceBytes) {
        return HtmlPiece{html.size()};
    }
    return cutAt(lastTag);
}

PageReadCounts ReadPagePieces(TStream& stream, PageType type, const std::function<bool(std::vector<PageLink>)>& follow) {
    std::string bytes;
    bool atEnd = false;
    const auto readMore = [&](std::size_t wanted) {
        const std::size_t had = bytes.size();
        bytes.resize(had + wanted);
        const std::size_t got = stream.Read(bytes.data() + had, wanted);
        bytes.resize(had + got);
        atEnd = got == 0;
    };
    if (type != PageType::html) {
        // The readers of style sheets and module scripts hold only their references.
        while (!atEnd) {
            readMore(kHtmlPieceBytes);
        }
        follow(ReadPageLinks(bytes, type));
        return PageReadCounts{1};
    }
    PageReadCounts counts;
    LinkPosition pieceStart;
    while (true) {
        while (!atEnd && bytes.size() <= kHtmlPieceBytes) {
            readMore(kHtmlPieceBytes);
        }
        const HtmlPiece next = NextHtmlPiece(bytes, atEnd);
        const std::string_view piece = std::string_view(bytes).substr(0, next.length);
        if (next.skipped) {
            ++counts.tagsLeftOut;
        } else {
            std::vector<PageLink> links = ReadPageLinks(piece, PageType::html);
            for (PageLink& link : links) {
                link.position.column += link.position.line == 1 ? pieceStart.column - 1 : 0;
                link.position.line += pieceStart.line - 1;
                link.position.offset += pieceStart.offset;
            }
            ++counts.pieces;
            if (!follow(std::move(links))) {
                return counts;
            }
        }
        pieceStart = detail::AdvancePosition(pieceStart, piece);
        bytes.erase(0, next.length);
        if (atEnd && bytes.empty()) {
            return counts;
        }
    }
}

}  // namespace tarvex
