/*
 * Finds references in CSS and in module scripts by scanning the text, without building a syntax
 * tree. CSS is read in one pass that steps over comments, strings and escapes, so what looks like
 * a reference inside them is not reported. A script is first cut into tokens, and the import and
 * export statements are then recognised in the token list. Both scans append to the caller's
 * vector and turn byte indexes into page positions through a counter that moves forward only, so
 * places must be asked for in rising order.
 */
#include "links/TextLinks.h"

#include <algorithm>
#include <optional>
#include <string>

#include "text/RunTime.h"

namespace tarvex::detail {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// word must be in lower case, since only the text's side is folded. at must not exceed
// text.size(), or the unsigned subtraction would wrap; at equal to the size is fine and gives
// false for a non-empty word.
bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (LowerAscii(text[at + i]) != word[i]) {
            return false;
        }
    }
    return true;
}

// Shared by the CSS and the script scan. Bytes from 0x80 up count as name characters, so a name
// with UTF-8 letters is not split in the middle of a character.
bool isNameChar(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '$' || byte >= 0x80;
}

// Positions are counted incrementally: each link's place is reached from the last one.
class PositionCounter {
public:
    PositionCounter(std::string_view text, LinkPosition start) : text_(text), position_(start) {}
    LinkPosition At(std::size_t index) {
        // Only the stretch since the last call is counted, so all calls together cost one pass
        // over the text. An index below counted_ would return the last place unchanged.
        if (index >= counted_) {
            position_ = AdvancePosition(position_, text_.substr(counted_, index - counted_));
            counted_ = index;
        }
        return position_;
    }

private:
    std::string_view text_;
    LinkPosition position_;
    std::size_t counted_ = 0;
};

// A CSS string from its opening quote: the value with escapes resolved, and the index
// after the closing quote (or the line's end, where an unclosed string ends).
std::size_t readCssString(std::string_view css, std::size_t i, std::string& value) {
    // css[i] must be the opening quote. For "a\"b" the value becomes a"b and the returned index is
    // 6, one past the closing quote at 5.
    const char quote = css[i++];
    while (i < css.size() && css[i] != quote && css[i] != '\n') {
        // The backslash is dropped and the character after it is taken as it is, so an escaped
        // quote does not end the string.
        if (css[i] == '\\' && i + 1 < css.size()) {
            ++i;
            if (css[i] == '\n') {  // an escaped line break continues the string
                ++i;
                continue;
            }
        }
        value += css[i++];
    }
    // For an unclosed string the index stays on the line break or at the end of the text, and the
    // caller goes on from there.
    return i < css.size() && css[i] == quote ? i + 1 : i;
}

void addLink(std::vector<PageLink>& links, std::string url, LinkKind kind, LinkPosition position) {
    PageLink link;
    link.url = std::move(url);
    link.kind = kind;
    link.position = position;
    links.push_back(std::move(link));
}

}  // namespace

LinkPosition AdvancePosition(LinkPosition start, std::string_view text) {
    for (const char c : text) {
        ++start.offset;
        if (c == '\n') {
            ++start.line;
            start.column = 1;
        } else {
            ++start.column;
        }
    }
    return start;
}

// url( at i: the address, where it stands, and the index after the closing parenthesis.
std::size_t readCssUrl(std::string_view css, std::size_t i, PositionCounter& positions, std::string& url,
                       LinkPosition& at) {
    // The caller has already matched the four characters of "url(". The address is appended to
    // url, so url must come in empty.
    std::size_t p = i + 4;
    while (p < css.size() && isBlank(css[p])) {
        ++p;
    }
    // Taken before the address is read, while p is still on the first byte after the blanks.
    at = positions.At(p);
    if (p < css.size() && (css[p] == '"' || css[p] == '\'')) {
        p = readCssString(css, p, url);
    } else {
        while (p < css.size() && css[p] != ')' && !isBlank(css[p])) {
            if (css[p] == '\\' && p + 1 < css.size()) {
                ++p;
            }
            url += css[p++];
        }
    }
    // Whatever stands between the address and the parenthesis is skipped. Without a closing
    // parenthesis the rest of the text is used up, which ends the caller's scan.
    const std::size_t close = css.find(')', p);
    return close == std::string_view::npos ? css.size() : close + 1;
}

void ReadStyleLinks(std::string_view css, LinkPosition start, std::vector<PageLink>& links) {
    PositionCounter positions(css, start);
    std::size_t i = 0;
    while (i < css.size()) {
        const char c = css[i];
        if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
            const std::size_t end = css.find("*/", i + 2);
            i = end == std::string_view::npos ? css.size() : end + 2;
        } else if (c == '"' || c == '\'') {
            // The string is read just to get past it, so content: "url(x)" gives no link.
            std::string ignored;
            i = readCssString(css, i, ignored);
        } else if (c == '\\') {
            // Skips the escaped character as well. i may end up one past the size, which the loop
            // condition takes care of.
            i += 2;
        } else if (c == '@' && startsWithIgnoringCase(css, i + 1, "import") &&
                   (i + 7 >= css.size() || !isNameChar(css[i + 7]))) {
            std::size_t j = i + 7;
            while (j < css.size() && isBlank(css[j])) {
                ++j;
            }
            std::string url;
            LinkPosition at;
            if (j < css.size() && (css[j] == '"' || css[j] == '\'')) {
                at = positions.At(j);
                i = readCssString(css, j, url);
            } else if (startsWithIgnoringCase(css, j, "url(")) {
                i = readCssUrl(css, j, positions, url, at);
            } else {
                // Neither a string nor url( follows, so there is no link. j is at least i + 7, so
                // the scan still moves forward.
                i = j;
                continue;
            }
            addLink(links, std::move(url), LinkKind::styleSheet, at);
        } else if ((c == 'u' || c == 'U') && startsWithIgnoringCase(css, i, "url(") &&
                   (i == 0 || !isNameChar(css[i - 1]))) {
            std::string url;
            LinkPosition at;
            i = readCssUrl(css, i, positions, url, at);
            addLink(links, std::move(url), LinkKind::resource, at);
        } else {
            ++i;
        }
    }
}

namespace {

// text is a view into the script, so tokens are valid only while the script's bytes are. A
// punctuator is a single byte, which makes => two tokens; template literals and regular
// expressions are kept as other with an empty text.
struct ScriptToken {
    enum class Type { name, string, punctuator, other };
    Type type;
    std::size_t start;
    std::string_view text;  // a string's text is its value without quotes (escapes kept)
};

// Decides whether a slash can start a regular expression. After an operator, an opening bracket or
// a keyword such as return a value is expected, so it can. After ), ], any other name, a number, a
// string or a template literal a value has just ended, so the slash divides.
bool isRegexAllowedAfter(const ScriptToken* previous) {
    if (previous == nullptr) {
        return true;
    }
    if (previous->type == ScriptToken::Type::punctuator) {
        return previous->text != ")" && previous->text != "]";
    }
    if (previous->type == ScriptToken::Type::name) {
        static constexpr std::string_view kKeywords[] = {"return", "typeof", "case", "do",    "else", "in",
                                                         "of",     "new",    "delete", "void", "throw",
                                                         "yield",  "await",  "instanceof"};
        for (const std::string_view keyword : kKeywords) {
            if (previous->text == keyword) {
                return true;
            }
        }
    }
    return false;
}

// The script's tokens, comments, template literals and regular expressions skipped
// (a regular expression is told from a division by the token before it).
std::vector<ScriptToken> scriptTokens(std::string_view js) {
    std::vector<ScriptToken> tokens;
    std::size_t i = 0;
    while (i < js.size()) {
        const char c = js[i];
        const ScriptToken* previous = tokens.empty() ? nullptr : &tokens.back();
        if (isBlank(c)) {
            // The order of the branches matters: both comment forms are tested before the regular
            // expression, which would otherwise claim their first slash.
            ++i;
        } else if (c == '/' && i + 1 < js.size() && js[i + 1] == '/') {
            const std::size_t end = js.find('\n', i);
            i = end == std::string_view::npos ? js.size() : end;
        } else if (c == '/' && i + 1 < js.size() && js[i + 1] == '*') {
            const std::size_t end = js.find("*/", i + 2);
            i = end == std::string_view::npos ? js.size() : end + 2;
        } else if (c == '"' || c == '\'') {
            std::size_t j = i + 1;
            while (j < js.size() && js[j] != c && js[j] != '\n') {
                // An escape is stepped over as a pair, so j can pass the end of the script; the
                // min below brings it back before the text is cut.
                j += js[j] == '\\' ? 2 : 1;
            }
            const std::size_t end = std::min(j, js.size());
            tokens.push_back({ScriptToken::Type::string, i, js.substr(i + 1, end - i - 1)});
            i = end + 1;
        } else if (c == '`') {
            std::size_t j = i + 1;
            int depth = 0;
            // depth counts open ${ parts, and a backtick inside one does not end the literal. In
            // `a${`b`}c` the inner backticks are met at depth 1, } brings it back to 0, and the
            // last backtick closes.
            while (j < js.size() && (depth > 0 || js[j] != '`')) {
                if (js[j] == '\\') {
                    ++j;
                } else if (js[j] == '$' && j + 1 < js.size() && js[j + 1] == '{') {
                    ++depth;
                    ++j;
                } else if (js[j] == '}' && depth > 0) {
                    --depth;
                }
                ++j;
            }
            // One token stands for the whole literal: an import written inside it gives no link,
            // and a slash after it is read as a division.
            tokens.push_back({ScriptToken::Type::other, i, {}});
            i = j + 1;
        } else if (c == '/' && isRegexAllowedAfter(previous)) {
            std::size_t j = i + 1;
            bool inClass = false;
            // A slash inside a character class does not end the expression, so /[/]/ is read as a
            // whole.
            while (j < js.size() && js[j] != '\n' && (inClass || js[j] != '/')) {
                if (js[j] == '\\') {
                    ++j;
                } else if (js[j] == '[') {
                    inClass = true;
                } else if (js[j] == ']') {
                    inClass = false;
                }
                ++j;
            }
            ++j;
            // Takes the flags after the closing slash, which would otherwise become a name token
            // of their own.
            while (j < js.size() && isNameChar(js[j])) {
                ++j;
            }
            tokens.push_back({ScriptToken::Type::other, i, {}});
            i = j;
        } else if (isNameChar(c)) {
            std::size_t j = i;
            while (j < js.size() && isNameChar(js[j])) {
                ++j;
            }
            // A token that starts with a digit is a number and goes in as other, so it is not
            // compared with keywords.
            const bool number = c >= '0' && c <= '9';
            tokens.push_back({number ? ScriptToken::Type::other : ScriptToken::Type::name, i, js.substr(i, j - i)});
            i = j;
        } else {
            tokens.push_back({ScriptToken::Type::punctuator, i, js.substr(i, 1)});
            ++i;
        }
    }
    return tokens;
}

// Drops each backslash and keeps the character after it, so a\/b becomes a/b. The link's position
// is not affected, as it comes from the token's place in the script.
std::string unescapedScriptString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
        }
        out += text[i];
    }
    return out;
}

// An index past the end gives false, so callers can look ahead without checking the size.
bool isToken(const std::vector<ScriptToken>& tokens, std::size_t at, ScriptToken::Type type, std::string_view text) {
    return at < tokens.size() && tokens[at].type == type && tokens[at].text == text;
}

// From a clause's first token: the index of the string after "from", or none when the
// statement ends first.
std::optional<std::size_t> fromClause(const std::vector<ScriptToken>& tokens, std::size_t at) {
    using Type = ScriptToken::Type;
    // Words inside braces are names being imported or exported, so "from" counts at depth 0 alone.
    // In import { from } from "./x.js" token 2 is passed over, token 4 matches and 5 is returned.
    int braces = 0;
    for (std::size_t i = at; i < tokens.size(); ++i) {
        const ScriptToken& token = tokens[i];
        if (token.type == Type::punctuator) {
            if (token.text == "{") {
                ++braces;
            } else if (token.text == "}") {
                // A closing brace without its opening one here belongs to an enclosing block, so
                // the clause is over.
                if (--braces < 0) {
                    return std::nullopt;
                }
            } else if (braces == 0 && (token.text == ";" || token.text == "(" || token.text == "=")) {
                return std::nullopt;
            }
        } else if (token.type == Type::string) {
            return std::nullopt;
        } else if (braces == 0 && token.type == Type::name && token.text == "from" &&
                   i + 1 < tokens.size() && tokens[i + 1].type == Type::string) {
            return i + 1;
        }
    }
    return std::nullopt;
}

}  // namespace

void ReadModuleLinks(std::string_view script, LinkPosition start, std::vector<PageLink>& links) {
    using Type = ScriptToken::Type;
    const std::vector<ScriptToken> tokens = scriptTokens(script);
    PositionCounter positions(script, start);
    const auto add = [&](std::size_t stringToken) {
        const ScriptToken& token = tokens[stringToken];
        // start is the opening quote, so one is added to reach the text. Tokens lie in script
        // order, which gives the counter the rising indexes it needs.
        addLink(links, unescapedScriptString(token.text), LinkKind::moduleScript, positions.At(token.start + 1));
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const ScriptToken& token = tokens[i];
        // A name after a dot is a property, as in loader.import, and not the keyword.
        if (token.type != Type::name || (i > 0 && isToken(tokens, i - 1, Type::punctuator, "."))) {
            continue;
        }
        if (token.text == "import") {
            if (i + 1 < tokens.size() && tokens[i + 1].type == Type::string) {
                add(i + 1);  // import "./x.js"
            } else if (!isToken(tokens, i + 1, Type::punctuator, "(") && !isToken(tokens, i + 1, Type::punctuator, ".")) {
                if (const std::optional<std::size_t> from = fromClause(tokens, i + 1)) {
                    add(*from);
                }
            }
        } else if (token.text == "export" &&
                   (isToken(tokens, i + 1, Type::punctuator, "*") || isToken(tokens, i + 1, Type::punctuator, "{"))) {
            if (const std::optional<std::size_t> from = fromClause(tokens, i + 1)) {
                add(*from);
            }
        }
    }
}

}  // namespace tarvex::detail
