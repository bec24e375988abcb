/*
 * Checks which references ReadPageLinks finds in HTML, style sheets and module scripts, and what
 * it says of each. Most tests are tables of a page text and the references expected from it,
 * compared by expectLinks in the order they are found. Positions and names that are not UTF-8 have
 * tests of their own, since the tables do not compare positions. The last test covers
 * PageTypeOfName, which decides whether a file is read for references at all.
 */
#include "links/PageLinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvex {
namespace {

// Puts each reference on a line of its own for the failure message, since a wrong count alone does
// not show which one is missing or extra.
std::string describe(const std::vector<PageLink>& links) {
    std::string out;
    for (const PageLink& link : links) {
        out += link.element + "." + link.attribute + "=" + link.url + " kind " +
               std::to_string(static_cast<int>(link.kind)) + " at " + std::to_string(link.position.line) + ":" +
               std::to_string(link.position.column) + "\n";
    }
    return out;
}

// What the tables compare of a reference. An empty element and attribute are expected from files
// that are not HTML, and an empty attribute from the text inside a style or script element.
struct Expected {
    const char* url;
    LinkKind kind;
    const char* element;
    const char* attribute;
};

// The count is asserted first because the loop indexes links by the size of expected. A failed
// assertion leaves only this function, so the caller's remaining rows still run; the page text in
// each message tells which row failed.
void expectLinks(std::string_view page, PageType type, const std::vector<Expected>& expected) {
    const std::vector<PageLink> links = ReadPageLinks(page, type);
    ASSERT_EQ(links.size(), expected.size()) << page << "\n" << describe(links);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(links[i].url, expected[i].url) << page << " #" << i;
        EXPECT_EQ(links[i].kind, expected[i].kind) << page << " #" << i;
        EXPECT_EQ(links[i].element, expected[i].element) << page << " #" << i;
        EXPECT_EQ(links[i].attribute, expected[i].attribute) << page << " #" << i;
    }
}

// Each row also holds near misses that must give nothing: a refresh without a URL, a param that
// names no movie, an import in a classic script and an empty href. The frameset comes after body
// content, where an HTML parser ignores it, so only the iframe counts.
TEST(PageLinks, HtmlReferencesOfEveryKind) {
    struct Row {
        const char* page;
        std::vector<Expected> expected;
    };
    using K = LinkKind;
    // Values are expected as a browser would use them: ' b&amp;c.html ' loses its spaces and its
    // entity and becomes b&c.html. In srcset a comma inside a name belongs to it, while one after
    // a descriptor ends the candidate: "b,c.png 640w,d.png" gives b,c.png and d.png. An applet
    // without code still counts as a plugin, with an empty url and attribute, and xlink:href is
    // reported as href.
    const Row rows[] = {
        {"<a href=' b&amp;c.html '>x</a><area href=map.html>", {{"b&c.html", K::navigation, "a", "href"},
                                                                {"map.html", K::navigation, "area", "href"}}},
        {"<link rel='StyleSheet' href=s.css><link rel=icon href=i.ico><link rel=next href=n.html>"
         "<link rel=modulepreload href=m.js>",
         {{"s.css", K::styleSheet, "link", "href"},
          {"i.ico", K::resource, "link", "href"},
          {"n.html", K::navigation, "link", "href"},
          {"m.js", K::moduleScript, "link", "href"}}},
        {"<base href='sub/'><script src=a.js></script><script type=module src=m.js></script>",
         {{"sub/", K::base, "base", "href"}, {"a.js", K::script, "script", "src"}, {"m.js", K::moduleScript, "script", "src"}}},
        {"<img src=a.png srcset='a-2x.png 2x, b,c.png 640w,d.png'><video poster=p.jpg><source src=v.webm></video>",
         {{"a.png", K::resource, "img", "src"},
          {"a-2x.png", K::resource, "img", "srcset"},
          {"b,c.png", K::resource, "img", "srcset"},
          {"d.png", K::resource, "img", "srcset"},
          {"p.jpg", K::resource, "video", "poster"},
          {"v.webm", K::resource, "source", "src"}}},
        {"<iframe src=f.html></iframe><frameset><frame src=g.html></frameset>",
         {{"f.html", K::frame, "iframe", "src"}}},
        {"<object classid='clsid:D27CDB6E' data=movie.swf><param name=Movie value=m.swf><param name=wmode value=t>"
         "</object><embed src=e.swf type='application/x-shockwave-flash'><applet code=A.class></applet><applet></applet>",
         {{"clsid:D27CDB6E", K::plugin, "object", "classid"},
          {"movie.swf", K::plugin, "object", "data"},
          {"m.swf", K::plugin, "param", "value"},
          {"e.swf", K::plugin, "embed", "src"},
          {"A.class", K::plugin, "applet", "code"},
          {"", K::plugin, "applet", ""}}},
        {"<meta http-equiv=Refresh content=\"3; URL='next.html'\"><meta http-equiv=refresh content=5>",
         {{"next.html", K::refresh, "meta", "content"}}},
        {"<body background=old.gif><div style=\"background: url( 'bg.png' )\"></div>",
         {{"old.gif", K::resource, "body", "background"}, {"bg.png", K::resource, "div", "style"}}},
        {"<style>@import 'a.css'; p{background:url(b.png)}</style><script type=module>import x from './x.js'</script>"
         "<script>import y from './not-a-module.js'</script>",
         {{"a.css", K::styleSheet, "style", ""}, {"b.png", K::resource, "style", ""}, {"./x.js", K::moduleScript, "script", ""}}},
        {"<svg><image href=s.png /><a xlink:href=l.html><text>t</text></a></svg>",
         {{"s.png", K::resource, "image", "href"}, {"l.html", K::navigation, "a", "href"}}},
        {"<template><img src=t.png></template><a href=''>self</a>", {{"t.png", K::resource, "img", "src"}}},
    };
    for (const Row& row : rows) {
        expectLinks(row.page, PageType::html, row.expected);
    }
}

TEST(PageLinks, PositionsPointAtTheValue) {
    const std::string page = "<html>\n<body>\n  <img alt=x src=\"pic.png\">\n\t<p style='x:url(q.png)'>\n<style>\n"
                             "a{b:url(r.png)}</style>";
    const std::vector<PageLink> links = ReadPageLinks(page, PageType::html);
    ASSERT_EQ(links.size(), 3u) << describe(links);
    const struct {
        std::size_t line, column;
        const char* text;
    } rows[] = {{3, 19, "pic.png"}, {4, 18, "q.png"}, {6, 9, "r.png"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(links[i].position.line, rows[i].line) << rows[i].text;
        EXPECT_EQ(links[i].position.column, rows[i].column) << rows[i].text;
        EXPECT_EQ(page.compare(links[i].position.offset, std::string(rows[i].text).size(), rows[i].text), 0)
            << rows[i].text;
    }
}

// The same picture name is read in two encodings, and neither may be converted, or the name would
// no longer match the bytes of the file's name.
TEST(PageLinks, NationalCodePageNamesKeepTheirBytes) {
    // "그림.jpg" in EUC-KR: not UTF-8, so the bytes as written are the name.
    const std::string name = "\xB1\xD7\xB8\xB2.jpg";
    const std::vector<PageLink> links = ReadPageLinks("<img src=\"" + name + "\">", PageType::html);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].url, name);
    const std::vector<PageLink> utf8 = ReadPageLinks("<img src=\"그림.jpg\">", PageType::html);
    ASSERT_EQ(utf8.size(), 1u);
    EXPECT_EQ(utf8[0].url, "그림.jpg");
}

TEST(PageLinks, StyleSheets) {
    using K = LinkKind;
    const struct {
        const char* css;
        std::vector<Expected> expected;
    } rows[] = {
        {"@import url(\"a.css\") screen; @IMPORT 'b.css';", {{"a.css", K::styleSheet, "", ""}, {"b.css", K::styleSheet, "", ""}}},
        {"/* url(no.png) */ p { content: 'url(no2.png)'; background: URL(yes.png) }", {{"yes.png", K::resource, "", ""}}},
        {"@font-face{src:url('f.woff2') format('woff2'), url(f\\ g.ttf)}", {{"f.woff2", K::resource, "", ""}, {"f g.ttf", K::resource, "", ""}}},
        {"a{x:myurl(no.png)} b{y:url(  sp.png  )}", {{"sp.png", K::resource, "", ""}}},
        {"p{background:url(", {{"", K::resource, "", ""}}},
    };
    for (const auto& row : rows) {
        expectLinks(row.css, PageType::styleSheet, row.expected);
    }
}

// Only static imports and exports with a from clause count; import(), import.meta and a method
// called import do not. Import text in comments, strings, templates and regular expressions is
// passed over. The last row needs the slash after "a" read as division: taken as the start of a
// regular expression, it would run to the slash in './k.js' and swallow the import.
TEST(PageLinks, ModuleScripts) {
    using K = LinkKind;
    const struct {
        const char* js;
        std::vector<Expected> expected;
    } rows[] = {
        {"import './a.js';\nimport b, {c as d} from \"./b.js\"\nimport * as e from './e.mjs';",
         {{"./a.js", K::moduleScript, "", ""}, {"./b.js", K::moduleScript, "", ""}, {"./e.mjs", K::moduleScript, "", ""}}},
        {"export * from './f.js'; export {g} from './g.js'; export * as h from './h.js'; export {i}; export const j = 1;",
         {{"./f.js", K::moduleScript, "", ""}, {"./g.js", K::moduleScript, "", ""}, {"./h.js", K::moduleScript, "", ""}}},
        {"// import './no1.js'\n/* import './no2.js' */ const s = \"import './no3.js'\"; const t = `import './no4.js' ${a}`;"
         "const r = /import '.\\/no5.js'/; x.import('./no6.js'); import('./dynamic.js'); import.meta.url;",
         {}},
        {"const q = a / 2; import k from './k.js' // after a division", {{"./k.js", K::moduleScript, "", ""}}},
    };
    for (const auto& row : rows) {
        expectLinks(row.js, PageType::moduleScript, row.expected);
    }
}

// The ending is matched in any letter case. A classic script and a picture have no type, so they
// are not read for references.
TEST(PageLinks, TypeOfAFileByItsNameAndHowItWasReached) {
    EXPECT_EQ(PageTypeOfName("a/Index.HTML", LinkKind::navigation), PageType::html);
    EXPECT_EQ(PageTypeOfName("page.xhtml", LinkKind::frame), PageType::html);
    EXPECT_EQ(PageTypeOfName("s.CSS", LinkKind::styleSheet), PageType::styleSheet);
    EXPECT_EQ(PageTypeOfName("m.mjs", LinkKind::moduleScript), PageType::moduleScript);
    EXPECT_EQ(PageTypeOfName("classic.js", LinkKind::script), std::nullopt);
    EXPECT_EQ(PageTypeOfName("pic.png", LinkKind::resource), std::nullopt);
}

}  // namespace
}  // namespace tarvex
