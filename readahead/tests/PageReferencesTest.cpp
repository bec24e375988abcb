/*
 * Checks how references in a page or style sheet become document names for reading ahead. The
 * first test runs a whole page and a style sheet through ReadPageReferences and compares both
 * lists in order; the second feeds single references to ReferencedDocumentName, including those
 * that name no file of the book.
 */
#include "readahead/PageReferences.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvex {
namespace {

// The link reader's references as reading ahead follows them: the files a page is shown with,
// and its pages with rel=next first, a link element's other relations left out.
TEST(PageReferences, ReadsAPagesReferencesWithTheLinkReader) {
    const std::string page = R"(<!DOCTYPE html><html><head>
<link rel="stylesheet" href="../_static/site.css?v=2"><link rel="prev" href="one.html">
<link rel="index" href="../genindex.html"><script src="../_static/a.js"></script>
<link rel="Next Chapter" href="three.html"></head><body>
<a href="../index.html">home</a> <a href="three.html#part">next</a> <a href="one.html">previous</a>
<img src="pics/x%20y.png"> <a href="http://example.com/">away</a> <a href="#top">top</a>
<base href="/other/"><a href="four.html">four</a><img src="z.png"></body></html>)";
    const PageReferences references = ReadPageReferences("/book/tutorial/two.html", PageType::html, page);
    // Document order is kept, the query is cut from site.css and %20 becomes a space. The base
    // element counts only for what follows it: the first picture stays under /book/tutorial/,
    // z.png moves to /other/.
    EXPECT_EQ(references.resources, (std::vector<std::string>{"/book/_static/site.css", "/book/_static/a.js",
                                                              "/book/tutorial/pics/x y.png", "/other/z.png"}));
    // three.html comes first through its rel, although the link to index.html precedes it in the
    // body, and its second mention with #part adds no second entry. genindex.html, named only by
    // rel=index, is absent, as are the other host and the bare fragment.
    EXPECT_EQ(references.pages, (std::vector<std::string>{"/book/tutorial/three.html", "/book/index.html",
                                                          "/book/tutorial/one.html", "/other/four.html"}));
    // Names in a style sheet are relative to the sheet's own folder: from /book/_static/, ../p.png
    // gives /book/p.png.
    const PageReferences style =
        ReadPageReferences("/book/_static/site.css", PageType::styleSheet, "@import url(base.css); a{background:url('../p.png')}");
    EXPECT_EQ(style.resources, (std::vector<std::string>{"/book/_static/base.css", "/book/p.png"}));
}

TEST(PageReferences, ReferencedNames) {
    struct Case {
        const char* page;
        const char* reference;
        std::optional<std::string> name;
    };
    // In the encoded case %25 turns into a percent sign and the 43 after it stays as text, so the
    // result is not bC.css; the page's own folder a%41 is already a name and is kept unchanged.
    // Climbing above the root gives no name.
    const Case cases[] = {
        {"/book/tutorial/index.html", "../_static/pygments.css", "/book/_static/pygments.css"},
        {"/book/tutorial/index.html", "appetite.html#top", "/book/tutorial/appetite.html"},
        {"/book/tutorial/index.html", "../_static/pydoctheme.css?2022.1", "/book/_static/pydoctheme.css"},
        {"/book/index.html", "./a%20b/c.png", "/book/a b/c.png"},
        {"/book/a%41/index.html", "b%2543.css", "/book/a%41/b%43.css"},  // a "%" in a name is decoded once
        {"/book/index.html", "/top.css", "/top.css"},
        {"/index.html", "../up.css", std::nullopt},
        {"/index.html", "http://example.com/x.css", std::nullopt},
        {"/index.html", "//example.com/x.css", std::nullopt},
        {"/index.html", "data:image/png;base64,AAAA", std::nullopt},
        {"/index.html", "mailto:a@b", std::nullopt},
        {"/index.html", "#only", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::ReferencedDocumentName(c.page, c.reference), c.name) << c.page << " " << c.reference;
    }
}

}  // namespace
}  // namespace tarvex
