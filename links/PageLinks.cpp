/*
 * Collects the references of one page. Style sheets and module scripts go straight to the text
 * scanners, while HTML is parsed by gumbo into a tree that is walked element by element.
 * Attributes are sorted into link kinds by tag and attribute name, and style attributes, style
 * bodies and module script bodies go to the same text scanners together with the place where their
 * text starts. The finds end up in one vector, in the order of the walk. Addresses are copied into
 * strings, so the result outlives both the tree and the input bytes.
 */
#include "links/PageLinks.h"

#include <gumbo.h>

#include <algorithm>
#include <memory>

#include "book/DocumentNames.h"
#include "links/TextLinks.h"
#include "text/RunTime.h"
#include "text/UnicodeText.h"

namespace tarvex {

namespace {

// The five ASCII blanks that HTML counts as whitespace; a no-break space or a vertical tab stays
// part of a value.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Returns a view into the same storage, so the text passed in must outlive the result. A text of
// blanks alone gives an empty view.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

LinkPosition positionOf(const GumboSourcePosition& position) {
    return LinkPosition{position.line, position.column, position.offset};
}

// Frees the tree with the options it was parsed with, since those hold gumbo's deallocator. The
// options are held by pointer, so they must still exist when the output is destroyed.
struct GumboOutputDeleter {
    const GumboOptions* options;
    void operator()(GumboOutput* output) const { gumbo_destroy_output(options, output); }
};

// Walks a parse tree and appends what it finds to the caller's vector. The vector is held by
// reference and must outlive the reader; the tree has to stay alive while Visit runs.
class HtmlLinkReader {
public:
    explicit HtmlLinkReader(std::vector<PageLink>& links) : links_(links) {}

    // Depth first in document order, without recursion: a page may nest deeply.
    void Visit(const GumboNode& root) {
        // The stack of nodes still to visit. For children a, b, c the pushes go c, b, a, so a is
        // popped first and its whole subtree is finished before b comes up.
        std::vector<const GumboNode*> pending{&root};
        while (!pending.empty()) {
            const GumboNode* node = pending.back();
            pending.pop_back();
            // v is a union whose element member is valid for elements and templates alone, so
            // text, comments and the like must be left out before it is read.
            if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) {
                continue;
            }
            const GumboElement& element = node->v.element;
            visitElement(element);
            for (unsigned int i = element.children.length; i > 0; --i) {
                pending.push_back(static_cast<const GumboNode*>(element.children.data[i - 1]));
            }
        }
    }

private:
    // The value as the browser takes it. Gumbo decodes character references and reads
    // its input as UTF-8; in a page of a national code page the bytes as written are the
    // better guess at the name the file was saved under.
    static std::string valueOf(const GumboAttribute& attribute) {
        // original_value is the slice of the input including any quotes, while attribute.value is
        // gumbo's decoded copy without them.
        std::string_view original(attribute.original_value.data, attribute.original_value.length);
        if (IsValidUtf8(original)) {
            return std::string(trimmed(attribute.value));
        }
        if (!original.empty() && (original.front() == '"' || original.front() == '\'')) {
            original.remove_prefix(1);
            if (!original.empty() && (original.back() == '"' || original.back() == '\'')) {
                original.remove_suffix(1);
            }
        }
        std::string out;
        for (std::size_t i = 0; i < original.size(); ++i) {
            // Other references stay as written on this path. In a&amp;b the match is at i = 1;
            // adding 4 makes it 5, and the loop's ++i lands on b at 6.
            if (original.compare(i, 5, "&amp;") == 0) {
                out += '&';
                i += 4;
            } else {
                out += original[i];
            }
        }
        return std::string(trimmed(out));
    }

    // Where the value's text begins: after its opening quote.
    static LinkPosition valuePosition(const GumboAttribute& attribute) {
        // With no written value, the attribute's name marks the place. In <a href="x"> the value
        // starts with the quote at offset 8, so the result is offset 9, where x stands.
        LinkPosition position = positionOf(attribute.original_value.length > 0 ? attribute.value_start : attribute.name_start);
        if (attribute.original_value.length > 0 &&
            (attribute.original_value.data[0] == '"' || attribute.original_value.data[0] == '\'')) {
            ++position.column;
            ++position.offset;
        }
        return position;
    }

    // The place of a byte of the decoded value, counted in the value as written: a
    // character reference or a NUL (read as U+FFFD) changes the length.
    static LinkPosition positionWithin(const GumboAttribute& attribute, std::size_t decodedOffset) {
        std::string_view raw(attribute.original_value.data, attribute.original_value.length);
        if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
            raw.remove_prefix(1);
            if (!raw.empty() && raw.back() == attribute.original_value.data[0]) {
                raw.remove_suffix(1);
            }
        }
        // The count is cut to the written length, because a decoded value can be longer than the
        // raw one and the position must not run past the value.
        return detail::AdvancePosition(valuePosition(attribute), raw.substr(0, std::min(decodedOffset, raw.size())));
    }

    static std::string lowered(const char* text) { return LowerCase(text == nullptr ? "" : text); }

    static std::string tagName(const GumboElement& element) {
        // gumbo has no name for an unknown tag, so it is taken from the source. The call narrows
        // the piece in place from the whole tag to its name, <my-box id="a"> to my-box; working on
        // a copy leaves the tree unchanged.
        if (element.tag != GUMBO_TAG_UNKNOWN) {
            return gumbo_normalized_tagname(element.tag);
        }
        GumboStringPiece original = element.original_tag;
        gumbo_tag_from_original_text(&original);
        return LowerCase(std::string_view(original.data, original.length));
    }

    // Leaves rel empty; visitElement fills it in straight after the call for the tags that carry
    // one.
    void add(std::string url, LinkKind kind, LinkPosition position, const std::string& element,
             std::string attribute, const std::string& mediaType) {
        PageLink link;
        link.url = std::move(url);
        link.kind = kind;
        link.position = position;
        link.element = element;
        link.attribute = std::move(attribute);
        link.mediaType = mediaType;
        links_.push_back(std::move(link));
    }

    static const GumboAttribute* find(const GumboElement& element, const char* name) {
        return gumbo_get_attribute(&element.attributes, name);
    }

    // An absent attribute and an empty one both give an empty string, so callers need no null
    // check. Trimming and lower-casing here let them compare with plain lower-case words.
    static std::string attributeText(const GumboElement& element, const char* name) {
        const GumboAttribute* attribute = find(element, name);
        return attribute == nullptr ? std::string() : LowerCase(trimmed(attribute->value));
    }

    // Compares whole words, so "icon" is found in "shortcut icon" but not in "mask-icon". Letter
    // case counts, so the list must be lower-cased already, as attributeText leaves it.
    static bool hasToken(std::string_view list, std::string_view token) {
        std::size_t i = 0;
        while (i < list.size()) {
            while (i < list.size() && isBlank(list[i])) {
                ++i;
            }
            std::size_t j = i;
            while (j < list.size() && !isBlank(list[j])) {
                ++j;
            }
            if (list.substr(i, j - i) == token) {
                return true;
            }
            i = j;
        }
        return false;
    }

    // The first match wins, so the order of the tests matters: "preload stylesheet" is a
    // styleSheet, not a resource. A missing rel, or one with none of these words, such as "next",
    // falls through to navigation.
    static LinkKind linkRelKind(const GumboElement& element) {
        const std::string rel = attributeText(element, "rel");
        if (hasToken(rel, "stylesheet")) {
            return LinkKind::styleSheet;
        }
        if (hasToken(rel, "modulepreload")) {
            return LinkKind::moduleScript;
        }
        if (hasToken(rel, "icon") || hasToken(rel, "apple-touch-icon") || hasToken(rel, "preload") ||
            hasToken(rel, "prefetch") || hasToken(rel, "manifest")) {
            return LinkKind::resource;
        }
        return LinkKind::navigation;
    }

    // Candidates of a srcset: each an address and its descriptors, separated by commas.
    void addSourceSet(const GumboAttribute& attribute, const std::string& element, const std::string& mediaType) {
        const std::string value = valueOf(attribute);
        std::size_t i = 0;
        while (i < value.size()) {
            // In "a.png 1x, b.png 2x" the first address is bytes 0 to 4. The descriptor scan then
            // stops at the comma at 8, and this loop moves on to b.png at 10.
            while (i < value.size() && (isBlank(value[i]) || value[i] == ',')) {
                ++i;
            }
            std::size_t j = i;
            // An address ends at a blank, not at a comma, so commas inside it are kept, as in a
            // data: URL. Trailing commas are separators and are cut off below.
            while (j < value.size() && !isBlank(value[j])) {
                ++j;
            }
            std::string_view url = std::string_view(value).substr(i, j - i);
            while (!url.empty() && url.back() == ',') {
                url.remove_suffix(1);
            }
            // A comma stuck to the address means there are no descriptors. In "a.png, b.png" the
            // first token is "a.png,"; scanning on for another comma would swallow b.png.
            const bool endsCandidate = j > i && value[j - 1] == ',';
            if (!url.empty()) {
                add(std::string(url), LinkKind::resource, positionWithin(attribute, i), element, "srcset", mediaType);
            }
            i = j;
            if (!endsCandidate) {  // descriptors up to the next comma outside parentheses
                int depth = 0;
                while (i < value.size() && (depth > 0 || value[i] != ',')) {
                    // Tracks nesting, so that a comma inside parentheses does not end the
                    // candidate.
                    depth += value[i] == '(' ? 1 : value[i] == ')' ? -1 : 0;
                    ++i;
                }
            }
        }
    }

    // content="5; url=next.html": the address after the delay.
    void addRefresh(const GumboAttribute& attribute, const std::string& element) {
        const std::string value = valueOf(attribute);
        std::size_t i = value.find_first_of(";,");
        // A delay alone, such as "5", names no address and gives no link.
        if (i == std::string::npos) {
            return;
        }
        // i is at most value.size() here and after the loop, so the subtraction that follows
        // cannot wrap.
        ++i;
        while (i < value.size() && (isBlank(value[i]) || value[i] == ';' || value[i] == ',')) {
            ++i;
        }
        // For "5; url=next.html" i is 3 here, j finds the = at 6 and i becomes 7, the n of
        // next.html. Without an = i stays put, so "0;urls.html" keeps its whole name; the url=
        // prefix is optional.
        if (value.size() - i >= 3 && SameText(std::string_view(value).substr(i, 3), "url")) {
            std::size_t j = i + 3;
            while (j < value.size() && isBlank(value[j])) {
                ++j;
            }
            if (j < value.size() && value[j] == '=') {
                i = j + 1;
                while (i < value.size() && isBlank(value[i])) {
                    ++i;
                }
            }
        }
        std::string_view url = std::string_view(value).substr(i);
        if (!url.empty() && (url.front() == '"' || url.front() == '\'')) {
            // A quoted address ends at the matching quote and anything after it is dropped.
            // Without a closing quote the rest of the value is taken.
            const std::size_t close = url.find(url.front(), 1);
            url = url.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        }
        url = trimmed(url);
        if (!url.empty()) {
            add(std::string(url), LinkKind::refresh, positionWithin(attribute, i), element, "content", {});
        }
    }

    // The raw text of a style or script element: its first text child, as written.
    static const GumboText* bodyText(const GumboElement& element) {
        if (element.children.length == 0) {
            return nullptr;
        }
        const auto* child = static_cast<const GumboNode*>(element.children.data[0]);
        if (child->type != GUMBO_NODE_TEXT && child->type != GUMBO_NODE_WHITESPACE && child->type != GUMBO_NODE_CDATA) {
            return nullptr;
        }
        return &child->v.text;
    }

    // The text scanners leave element empty, so it is filled in here on a copy of each link;
    // attribute stays as the caller set it.
    void addTextLinks(const std::vector<PageLink>& found, const std::string& element) {
        for (PageLink link : found) {
            link.element = element;
            links_.push_back(std::move(link));
        }
    }

    void visitElement(const GumboElement& element) {
        const std::string tag = tagName(element);
        const std::string mediaType = attributeText(element, "type");
        // mediaType is trimmed and lower-cased by now, so type=" Module " counts as well.
        const bool moduleScript = tag == "script" && mediaType == "module";
        for (unsigned int i = 0; i < element.attributes.length; ++i) {
            const auto& attribute = *static_cast<const GumboAttribute*>(element.attributes.data[i]);
            const std::string name = lowered(attribute.name);
            const LinkPosition position = valuePosition(attribute);
            // Adds the current attribute's value as one link. An empty value is dropped, except
            // for plugin, where a link with an empty url still records that the element is there.
            const auto addAttribute = [&](LinkKind kind) {
                std::string url = valueOf(attribute);
                if (!url.empty()) {
                    add(std::move(url), kind, position, tag, name, mediaType);
                    if (tag == "a" || tag == "area" || tag == "link") {
                        // back() is the link add has just pushed, so nothing may be appended
                        // between the two statements.
                        links_.back().rel = attributeText(element, "rel");
                    }
                } else if (kind == LinkKind::plugin) {
                    // An attribute without a value has no place of its own in gumbo's tree.
                    add({}, kind, positionOf(element.start_pos), tag, name, mediaType);
                }
            };
            if (name == "href" || name == "xlink:href") {
                if (tag == "link") {
                    addAttribute(linkRelKind(element));
                } else if (tag == "base") {
                    // Recorded like any other link: the addresses found after it are not changed
                    // here.
                    addAttribute(LinkKind::base);
                } else if (tag == "image" || tag == "use" || tag == "feimage") {
                    addAttribute(LinkKind::resource);
                } else {
                    addAttribute(LinkKind::navigation);
                }
            } else if (name == "src") {
                if (tag == "script") {
                    addAttribute(moduleScript ? LinkKind::moduleScript : LinkKind::script);
                } else if (tag == "iframe" || tag == "frame") {
                    addAttribute(LinkKind::frame);
                } else if (tag == "embed") {
                    addAttribute(LinkKind::plugin);
                } else {
                    // Other elements with a src end up here, img, audio and input among them.
                    addAttribute(LinkKind::resource);
                }
            } else if (name == "srcset") {
                addSourceSet(attribute, tag, mediaType);
            } else if (name == "poster" || name == "background") {
                addAttribute(LinkKind::resource);
            } else if (name == "data" && tag == "object") {
                addAttribute(LinkKind::plugin);
            } else if ((name == "classid" || name == "codebase") && tag == "object") {
                addAttribute(LinkKind::plugin);
            } else if ((name == "code" || name == "archive" || name == "codebase" || name == "object") &&
                       tag == "applet") {
                addAttribute(LinkKind::plugin);
            } else if (name == "value" && tag == "param") {
                // The param's name decides whether its value is an address: movie gives a link,
                // quality does not.
                const std::string param = attributeText(element, "name");
                if (param == "movie" || param == "src" || param == "filename" || param == "url" || param == "code" ||
                    param == "archive" || param == "data") {
                    addAttribute(LinkKind::plugin);
                }
            } else if (name == "content" && tag == "meta" && attributeText(element, "http-equiv") == "refresh") {
                addRefresh(attribute, tag);
            } else if (name == "style") {
                std::vector<PageLink> found;
                // The scanner counts in the decoded value, so its offsets are turned back into an
                // index and mapped onto the written text. For background:url(a.png) starting at
                // offset 100 the link comes back at 115, and the difference of 15 is the byte
                // count passed to positionWithin.
                detail::ReadStyleLinks(valueOf(attribute), position, found);
                for (PageLink& link : found) {
                    link.attribute = "style";
                    link.position = positionWithin(attribute, link.position.offset - position.offset);
                }
                addTextLinks(found, tag);
            }
        }
        // With neither attribute the loop may have added nothing for this applet, so one plugin
        // link with an empty url and attribute stands for the element itself.
        if (tag == "applet" && find(element, "code") == nullptr && find(element, "archive") == nullptr) {
            add({}, LinkKind::plugin, positionOf(element.start_pos), tag, {}, mediaType);
        }
        // The body of a classic script is not scanned, because static import and export belong to
        // modules alone.
        if (tag == "style" || moduleScript) {
            if (const GumboText* text = bodyText(element)) {
                std::vector<PageLink> found;
                const std::string_view body(text->original_text.data, text->original_text.length);
                if (tag == "style") {
                    detail::ReadStyleLinks(body, positionOf(text->start_pos), found);
                } else {
                    detail::ReadModuleLinks(body, positionOf(text->start_pos), found);
                }
                addTextLinks(found, tag);
            }
        }
    }

    std::vector<PageLink>& links_;
};

}  // namespace

std::vector<PageLink> ReadPageLinks(std::string_view bytes, PageType type) {
    std::vector<PageLink> links;
    if (type == PageType::styleSheet) {
        detail::ReadStyleLinks(bytes, LinkPosition{}, links);
    } else if (type == PageType::moduleScript) {
        detail::ReadModuleLinks(bytes, LinkPosition{}, links);
    } else {
        // Must be declared before output: locals are destroyed in reverse order, and the deleter
        // still reads the options.
        GumboOptions options = kGumboDefaultOptions;
        options.tab_stop = 1;    // columns count bytes
        options.max_errors = 0;  // the parse errors are not read
        const std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
            gumbo_parse_with_options(&options, bytes.data(), bytes.size()), GumboOutputDeleter{&options});
        if (output) {
            HtmlLinkReader(links).Visit(*output->root);
        }
        // Elements the parser made itself (an implied body) have no place in the page.
        for (PageLink& link : links) {
            if (link.position.line == 0 || link.position.offset > bytes.size()) {
                link.position = LinkPosition{};
            }
        }
    }
    return links;
}

// reachedAs is looked at for .js and .mjs alone; a page or style sheet extension settles the type
// however the name was reached. An empty result means the file is not one to read for links.
std::optional<PageType> PageTypeOfName(std::string_view name, LinkKind reachedAs) {
    const std::string extension = LowerCase(detail::DocumentExtension(name));
    if (extension == ".html" || extension == ".htm" || extension == ".xhtml" || extension == ".xht" ||
        extension == ".shtml") {
        return PageType::html;
    }
    if (extension == ".css") {
        return PageType::styleSheet;
    }
    if (reachedAs == LinkKind::moduleScript && (extension == ".js" || extension == ".mjs")) {
        return PageType::moduleScript;
    }
    return std::nullopt;
}

}  // namespace tarvex
