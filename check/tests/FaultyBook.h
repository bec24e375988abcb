#pragma once
// A book with one fault of each kind, for the check's tests and for the program's tests of
// the check on the terminal.

#include <string>

#include "test_support/TempFolder.h"

namespace tarvex {

inline const std::string kLongName = std::string(61, 'n') + ".html";  // 66 characters

// A book with one fault of each kind that every system can hold.
inline void writeFaultyBook(const TempFolder& book) {
    book.writeFile("index.html",
                   "<!DOCTYPE html>\n<html><head><link rel=stylesheet href=\"css/site.css\">\n"
                   "<link rel=canonical href=\"file:///home/author/index.html\"></head><body>\n"
                   "<a href=\"missing.html\">gone</a>\n"                          // line 4: missing
                   "<img src=\"Images/Logo.PNG\" alt=logo>\n"                     // line 5: letter case
                   "<a href=\"file:///C:/Users/me/book/a.html\">a</a>\n"          // line 6: cannot work
                   "<a href=\"chapter.html#top\">chapter</a> <a href=\"chapter.html\">again</a>\n"
                   "<embed src=\"movie.swf\" type=\"application/x-shockwave-flash\">\n"  // line 8: unplayable
                   "<a href=\"" + kLongName + "\">long</a>\n"                     // line 9
                   "<a href=\"mailto:a@example.com\">mail</a> <a href=\"https://example.com/\">web</a> <a href=\"#x\">here</a>\n"
                   "</body></html>\n");
    book.writeFile("css/site.css", "body { color: black }\n/* url(no.png) */\np { background: url(\"../fonts/gone.woff\") }\n");
    book.writeFile("images/logo.png", "png");
    book.writeFile("movie.swf", "swf");
    book.writeFile(kLongName, "<p>long name</p>");
    book.writeFile("chapter.html",
                   "<p>chapter</p><img src=\"http://127.0.0.1:8080/pic.png\">\n"
                   "<a href=\"../outside.html\">up</a>\n<a href=\"http://127.0.0.1:8093/index.html\">home</a>\n"
                   "<script type=\"module\" src=\"js/main.js\"></script>\n");
    book.writeFile("js/main.js", "import { a } from './util.js';\nimport './lib.js';\n");
    book.writeFile("js/util.js", "export const a = 1;\n");
    book.writeFile("orphan.png", "png");
    book.writeFile("run.txt", "cont_file:index.html\n");
}

}  // namespace tarvex
