/*
 * Cuts UTF-8 text into folded search terms and brings page text into canonical form.
 * ForEachSearchTerm reads one code point at a time, sorts it into separator, word or run, and
 * holds at most one unfinished word or run, which it passes on when a code point of another class
 * arrives. Each term goes through emitFolded to the caller's sink, and a false from the sink
 * travels back up and ends the walk. No state outlives a call.
 */
#include "search/SearchText.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tarvex {

namespace detail {

bool IsRunScript(std::int32_t c) {
    return (c >= 0x1100 && c <= 0x11FF)     // Hangul Jamo
           || (c >= 0x2E80 && c <= 0x2FDF)  // CJK radicals
           || (c >= 0x3040 && c <= 0x30FF)  // Hiragana, Katakana
           || (c >= 0x3130 && c <= 0x318F)  // Hangul compatibility Jamo
           || (c >= 0x3400 && c <= 0x4DBF)  // CJK extension A
           || (c >= 0x4E00 && c <= 0x9FFF)  // CJK unified ideographs
           || (c >= 0xA960 && c <= 0xA97F)  // Hangul Jamo extended A
           || (c >= 0xAC00 && c <= 0xD7FF)  // Hangul syllables, Jamo extended B
           || (c >= 0xF900 && c <= 0xFAFF)  // CJK compatibility ideographs
           || (c >= 0xFF66 && c <= 0xFF9F)  // half-width Katakana
           || (c >= 0x20000 && c <= 0x3FFFF);  // CJK extensions B on
}

}  // namespace detail

namespace {

enum class CharClass { separator, word, run };

// The run test comes first because Hangul and ideographs are letters (LO) to utf8proc as well and
// would otherwise be gathered into words. Marks count as word characters, so an accent written as
// its own code point does not split its word.
CharClass classOf(std::int32_t c) {
    if (detail::IsRunScript(c)) {
        return CharClass::run;
    }
    switch (utf8proc_category(c)) {
        case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME: case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
            return CharClass::word;
        default:
            return CharClass::separator;
    }
}

// utf8proc_map allocates the output with malloc, so it is copied and freed here. When utf8proc
// reports an error the length is negative and the result is empty.
std::string mapped(std::string_view text, int options) {
    utf8proc_uint8_t* out = nullptr;
    const utf8proc_ssize_t length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                                 static_cast<utf8proc_ssize_t>(text.size()), &out,
                                                 static_cast<utf8proc_option_t>(options));
    std::string result;
    if (length >= 0 && out != nullptr) {
        result.assign(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
    }
    std::free(out);
    return result;
}

struct CodePoint {
    std::int32_t value = -1;  // -1: a byte that is not UTF-8
    std::size_t start = 0;
    std::size_t end = 0;
};

// Moves on by at least one byte whatever it meets, which is what lets the loops over a text end. A
// byte utf8proc cannot read, or the end of the text, gives value -1 and a length of one.
CodePoint nextCodePoint(std::string_view text, std::size_t at) {
    utf8proc_int32_t value = -1;
    const utf8proc_ssize_t length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                         static_cast<utf8proc_ssize_t>(text.size() - at), &value);
    if (length <= 0) {
        return {-1, at, at + 1};
    }
    return {value, at, at + static_cast<std::size_t>(length)};
}

constexpr int kFoldOptions = UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD;

// start and end remain offsets into the unfolded text even where folding changes the length (ß
// becomes ss), since callers cut the original text by them. Returns false only when emit asks to
// stop; a term that folds to nothing is skipped.
bool emitFolded(std::string_view text, std::size_t start, std::size_t end, const SearchTermSink& emit) {
    const std::string_view piece = text.substr(start, end - start);
    // Most terms of most books are ASCII: folded here, without utf8proc's allocation.
    if (std::all_of(piece.begin(), piece.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // Words arrive with at most kLongestSearchTerm bytes, so the limit below does not shorten
        // them.
        char folded[kLongestSearchTerm + 8];
        const std::size_t length = std::min(piece.size(), sizeof folded);
        for (std::size_t i = 0; i < length; ++i) {
            const char c = piece[i];
            folded[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        // The term points into the local buffer: a sink that keeps it must copy it.
        return emit(std::string_view(folded, length), start, end);
    }
    const std::string term = mapped(piece, kFoldOptions);
    return term.empty() || emit(term, start, end);
}

// A run of run-script characters: each overlapping pair, or the lone character.
bool emitRun(std::string_view text, const std::vector<CodePoint>& run, const SearchTermSink& emit) {
    if (run.size() == 1) {
        return emitFolded(text, run[0].start, run[0].end, emit);
    }
    // Four characters 대한민국 give 대한, 한민 and 민국, at bytes 0–6, 3–9 and 6–12. Neighbours overlap by
    // one character, which MarkedSnippet relies on to join them.
    for (std::size_t i = 0; i + 1 < run.size(); ++i) {
        if (!emitFolded(text, run[i].start, run[i + 1].end, emit)) {
            return false;
        }
    }
    return true;
}

}  // namespace

namespace detail {

// An empty term gives value -1 and so false; a pair fails because its first character ends before
// the term does.
bool IsLoneRunCharacter(std::string_view term) {
    const CodePoint c = nextCodePoint(term, 0);
    return c.value >= 0 && c.end == term.size() && IsRunScript(c.value);
}

}  // namespace detail

void ForEachSearchTerm(std::string_view text, const SearchTermSink& emit) {
    std::vector<CodePoint> run;
    std::size_t wordStart = 0;
    std::size_t wordEnd = 0;
    bool inWord = false;
    std::size_t at = 0;
    while (at <= text.size()) {
        // One made-up separator after the last byte passes on a word or run that reaches the end
        // of the text; at then becomes size + 1 and the loop ends.
        const CodePoint c = at < text.size() ? nextCodePoint(text, at) : CodePoint{-1, at, at + 1};
        const CharClass kind = c.value < 0 ? CharClass::separator : classOf(c.value);
        // The length is tested with the new character included, so a term has at most 128 bytes
        // and no character is split. In a run of 200 ASCII letters the first term is bytes 0–128,
        // and the letter at 128 starts the next one.
        if (inWord && (kind != CharClass::word || c.end - wordStart > kLongestSearchTerm)) {
            inWord = false;
            if (!emitFolded(text, wordStart, wordEnd, emit)) {
                return;
            }
        }
        // Passed on before the current character is taken up, which keeps the terms in text order
        // when a word follows a run directly.
        if (!run.empty() && kind != CharClass::run) {
            if (!emitRun(text, run, emit)) {
                return;
            }
            run.clear();
        }
        if (kind == CharClass::word) {
            if (!inWord) {
                inWord = true;
                wordStart = c.start;
            }
            wordEnd = c.end;
        } else if (kind == CharClass::run) {
            run.push_back(c);
        }
        at = c.end;
    }
}

std::string FoldedSearchText(std::string_view text) {
    return mapped(text, kFoldOptions);
}

// Every byte is made valid UTF-8 before the call to mapped, which would give back nothing for a
// text with a bad byte. Dropping the control characters also removes \x01 and \x02, which
// MarkedSnippet uses as its marks.
std::string CanonicalPageText(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const CodePoint c = nextCodePoint(text, at);
        if (c.value < 0) {
            // Latin-1: the byte as its own code point.
            const auto byte = static_cast<unsigned char>(text[at]);
            // An unreadable byte is 0x80 or above, so two bytes are enough: 0xE9 becomes 0xC3
            // 0xA9, which is é.
            clean += static_cast<char>(0xC0 | (byte >> 6));
            clean += static_cast<char>(0x80 | (byte & 0x3F));
        } else if (c.value >= 0x20 || c.value == '\t' || c.value == '\n' || c.value == '\r') {
            if (c.value != 0x7F) {
                clean.append(text.substr(c.start, c.end - c.start));
            }
        }
        at = c.end;
    }
    return mapped(clean, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
}

}  // namespace tarvex
