/*
 * Parses a page with Gumbo and sorts its text into title, headings and body. ReadPageText brings
 * the bytes into canonical form, parses them, and lets Walker go down the tree with a pointer to
 * the string that text is to be added to; a heading switches that pointer for everything below it.
 * The small string helpers look at the end of the string built so far, so blanks and line ends are
 * run together across node borders too. Final trimming comes before the title falls back on the
 * first heading.
 */
#include "search/PageText.h"

#include <gumbo.h>

#include <memory>

#include "search/SearchText.h"

namespace tarvex {

namespace {

bool leftOut(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_HEAD: case GUMBO_TAG_IFRAME: case GUMBO_TAG_OBJECT:
            return true;
        default:
            return false;
    }
}

bool isHeading(GumboTag tag) {
    // Relies on the parser's enumeration listing H1 to H6 one after another.
    return tag >= GUMBO_TAG_H1 && tag <= GUMBO_TAG_H6;
}

// Elements whose text stands apart from the text around it.
bool isBlock(GumboTag tag) {
    // Without a break at these elements, two table cells holding "one" and "two" would be indexed
    // as the single word "onetwo".
    switch (tag) {
        case GUMBO_TAG_P: case GUMBO_TAG_DIV: case GUMBO_TAG_BR: case GUMBO_TAG_LI: case GUMBO_TAG_TD:
        case GUMBO_TAG_TH: case GUMBO_TAG_TR: case GUMBO_TAG_DT: case GUMBO_TAG_DD: case GUMBO_TAG_PRE:
        case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_SECTION: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_TABLE:
        case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_DL: case GUMBO_TAG_HR: case GUMBO_TAG_NAV:
        case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER: case GUMBO_TAG_ASIDE: case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_CAPTION: case GUMBO_TAG_OPTION:
            return true;
        default:
            return isHeading(tag);
    }
}

// Appends text with every run of blanks as one blank.
void appendText(std::string& to, std::string_view text) {
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
        if (blank) {
            // Looking at the string's end rather than at the last character read joins blanks from
            // separate nodes: "a " followed by " b" gives "a b". Blanks at the start of the string
            // or of a line are dropped.
            if (!to.empty() && to.back() != ' ' && to.back() != '\n') {
                to += ' ';
            }
        } else {
            to += c;
        }
    }
}

// Safe to call repeatedly: nested blocks ending together leave one line end, and an empty string
// stays empty.
void endLine(std::string& to) {
    while (!to.empty() && to.back() == ' ') {
        to.pop_back();
    }
    if (!to.empty() && to.back() != '\n') {
        to += '\n';
    }
}

void trim(std::string& text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) {
        text.pop_back();
    }
}

// Destinations are told apart by address, so the walker has to stay where it is during a walk.
struct Walker {
    PageText page;

    void walk(const GumboNode* node, std::string* into) {
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA) {
            appendText(*into, node->v.text.text);
            return;
        }
        // Comments and other node types carry no text for the reader.
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) {
            return;
        }
        const GumboVector* children = nullptr;
        std::string* target = into;
        if (node->type == GUMBO_NODE_ELEMENT) {
            const GumboTag tag = node->v.element.tag;
            // The title is gathered in a string of its own to keep it out of the body. An empty
            // one leaves page.title empty, so a later title or the first heading can still fill
            // it.
            if (tag == GUMBO_TAG_TITLE && page.title.empty()) {
                std::string title;
                walkChildren(&node->v.element.children, &title);
                trim(title);
                page.title = title;
                return;
            }
            if (leftOut(tag)) {
                // The head's title is still read; nothing else of it is text.
                if (tag == GUMBO_TAG_HEAD) {
                    walkTitleOnly(&node->v.element.children);
                }
                return;
            }
            // Only text bound for the body is redirected; a heading inside another heading goes on
            // in the same string.
            if (isHeading(tag) && into == &page.body) {
                target = &page.headings;
            }
            if (isBlock(tag)) {
                endLine(*target);
            }
            children = &node->v.element.children;
            walkChildren(children, target);
            if (isBlock(tag)) {
                endLine(*target);
            } else if (tag == GUMBO_TAG_IMG || tag == GUMBO_TAG_INPUT) {
                // Images and inputs have no text but do part words: "left", an image and "right"
                // give "left right".
                appendText(*target, " ");
            }
            return;
        }
        walkChildren(&node->v.document.children, target);
    }

    void walkChildren(const GumboVector* children, std::string* into) {
        for (unsigned i = 0; i < children->length; ++i) {
            walk(static_cast<const GumboNode*>(children->data[i]), into);
        }
    }

    void walkTitleOnly(const GumboVector* children) {
        for (unsigned i = 0; i < children->length; ++i) {
            const auto* child = static_cast<const GumboNode*>(children->data[i]);
            if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_TITLE) {
                walk(child, &page.body);
            }
        }
    }
};

}  // namespace

PageText ReadPageText(std::string_view html) {
    const std::string text = CanonicalPageText(html);
    // The deleter frees the whole tree on every way out, and text, declared first, outlives the
    // nodes that point into it.
    std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size()),
        [](GumboOutput* parsed) { gumbo_destroy_output(&kGumboDefaultOptions, parsed); });
    Walker walker;
    walker.walk(output->document, &walker.page.body);
    trim(walker.page.headings);
    trim(walker.page.body);
    if (walker.page.title.empty()) {
        // Headings "One" and "Two" are stored as two lines, so the title becomes "One". With a
        // single heading no line end is found and the whole string is taken.
        walker.page.title = walker.page.headings.substr(0, walker.page.headings.find('\n'));
    }
    return walker.page;
}

}  // namespace tarvex
