/*
 * Splits the value in one pass, with the open quote as its only mode. Characters gather in word,
 * words in words and finished commands in commands; a separator or the end of the text closes the
 * levels below it.
 */
#include "launcher/BrowserCommands.h"

namespace tarvex::detail {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// "%s" as the URL, "%%" as "%"; true when the URL was put in.
bool putUrlIn(std::string& word, std::string_view url) {
    // The result is built apart and the URL is never scanned again, so a "%20" in it stays. In the
    // word, "%%s" gives "%s" without the URL, and a "%" before another character is kept.
    std::string out;
    bool put = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '%' && i + 1 < word.size() && (word[i + 1] == 's' || word[i + 1] == '%')) {
            if (word[++i] == 's') {
                out += url;
                put = true;
            } else {
                out += '%';
            }
        } else {
            out += word[i];
        }
    }
    word = std::move(out);
    return put;
}

}  // namespace

std::vector<std::vector<std::string>> BrowserCommands(std::string_view browser, std::string_view url) {
    std::vector<std::vector<std::string>> commands;
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;  // a word is begun, if only by quotes: '' is an empty argument
    const auto endWord = [&] {
        if (inWord) words.push_back(std::move(word));
        word.clear();
        inWord = false;
    };
    const auto endCommand = [&](bool complete) {
        endWord();
        if (complete && !words.empty()) {
            bool put = false;
            // The call stands before the "||" so that it runs for every word; the other way round,
            // words after the first "%s" would stay unreplaced.
            for (std::string& each : words) put = putUrlIn(each, url) || put;
            if (!put) words.emplace_back(url);
            commands.push_back(std::move(words));
        }
        words.clear();
    };
    char quote = '\0';
    for (std::size_t i = 0; i < browser.size(); ++i) {
        const char c = browser[i];
        if (quote == '\'') {
            if (c == '\'') {
                quote = '\0';
            } else {
                word += c;
            }
        } else if (quote == '"') {
            if (c == '"') {
                quote = '\0';
            } else if (c == '\\' && i + 1 < browser.size() && std::string_view("$`\"\\").find(browser[i + 1]) != std::string_view::npos) {
                word += browser[++i];
            } else {
                word += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == '\\' && i + 1 < browser.size()) {
            // A "\" at the very end has nothing to escape and falls to the last branch, which
            // keeps it as a character.
            word += browser[++i];
            inWord = true;
        } else if (c == ':') {
            endCommand(true);
        } else if (isBlank(c)) {
            endWord();
        } else {
            word += c;
            inWord = true;
        }
    }
    // An open quote spoils the last command: what it holds cannot be told.
    endCommand(quote == '\0');
    return commands;
}

}  // namespace tarvex::detail
