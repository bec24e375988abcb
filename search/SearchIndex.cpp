/*
 * Keeps the pages in an in-memory SQLite database with an FTS5 table, and answers queries with
 * ranked, marked hits. Each connection gets the custom tokenizer before the pages table is created
 * or opened, because FTS5 looks it up by name. Add stores a page, Search turns the reader's words
 * into an FTS5 expression and builds snippets from the rows, and Serialized and FromSerialized
 * carry the database out as bytes and back in. The connection is opened without SQLite's own
 * mutex, so the public methods that use it take lock_ first. SQLite errors surface as
 * ESearchIndexError through fail.
 */
#include "search/SearchIndex.h"

#include <sqlite3.h>

#include <cstring>

#include "search/SearchText.h"
#include "search/Snippet.h"

namespace tarvex {

namespace {

// The same name stands in the CREATE statement and so in the schema of every serialized index;
// after a change here, older ones could no longer be opened.
constexpr const char* kTokenizerName = "tarvex";

// The FTS5 tokenizer: one instance serves all, it keeps no state.
int createTokenizer(void*, const char**, int, Fts5Tokenizer** out) {
    // Only the address matters: FTS5 wants a handle to pass back, and tokenize ignores it.
    static int instance = 0;
    *out = reinterpret_cast<Fts5Tokenizer*>(&instance);
    return SQLITE_OK;
}

void deleteTokenizer(Fts5Tokenizer*) {}

// Pages and queries are cut by the same rules, since the flags telling them apart are ignored. The
// start and end passed on are byte offsets into text, from which highlight() places its marks. A
// callback result other than SQLITE_OK stops the cutting, and SQLITE_DONE counts as success.
int tokenize(Fts5Tokenizer*, void* context, int, const char* text, int length,
             int (*token)(void*, int, const char*, int, int, int)) {
    int result = SQLITE_OK;
    ForEachSearchTerm(std::string_view(text, static_cast<std::size_t>(length)),
                      [&](std::string_view term, std::size_t start, std::size_t end) {
                          result = token(context, 0, term.data(), static_cast<int>(term.size()),
                                         static_cast<int>(start), static_cast<int>(end));
                          return result == SQLITE_OK;
                      });
    return result == SQLITE_DONE ? SQLITE_OK : result;
}

fts5_tokenizer kTokenizer = {createTokenizer, deleteTokenizer, tokenize};

// Call it straight after the failed call, as sqlite3_errmsg speaks of the connection's latest one.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw ESearchIndexError(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

// Owns one prepared statement and finalizes it at the end of its scope, which has to come before
// the connection is closed. Parameters count from 1, result columns from 0. If preparing fails,
// the constructor throws with statement_ still null, so nothing is left to free.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
            fail(db, "prepare");
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void Bind(int index, std::string_view text) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's text need not outlive
        // the call.
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Bind(int index, sqlite3_int64 value) { sqlite3_bind_int64(statement_, index, value); }
    // True while a row is there.
    bool Step() {
        const int result = sqlite3_step(statement_);
        if (result != SQLITE_ROW && result != SQLITE_DONE) {
            fail(db_, "step");
        }
        return result == SQLITE_ROW;
    }
    std::string Text(int column) {
        // The text is fetched before its length, because fetching may convert the value and change
        // its byte count.
        const auto* text = sqlite3_column_text(statement_, column);
        return text != nullptr ? std::string(reinterpret_cast<const char*>(text),
                                             static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                               : std::string();
    }
    sqlite3_int64 Integer(int column) { return sqlite3_column_int64(statement_, column); }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

void execute(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail(db, sql);
    }
}

void registerTokenizer(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) {
        fail(db, "FTS5");
    }
    // FTS5 hands out its interface by writing through this pointer, and only when the type string
    // matches exactly; otherwise api stays null and is caught below.
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (api == nullptr ||
        api->xCreateTokenizer(api, kTokenizerName, nullptr, &kTokenizer, nullptr) != SQLITE_OK) {
        fail(db, "FTS5 tokenizer");
    }
}

sqlite3* openMemory() {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails. The message belongs to that
        // handle, so it is copied before the close.
        const std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw ESearchIndexError("open: " + message);
    }
    return db;
}


// The text as HTML; \x01 and \x02 become <mark> and </mark> when marked, else vanish.
std::string escapedHtml(std::string_view text, bool marked) {
    // Escaping and marking happen in one pass, so the mark tags put in here are not escaped
    // themselves. Quotes are escaped too, which lets the result stand in an attribute value.
    std::string html;
    html.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': html += "&amp;"; break;
            case '<': html += "&lt;"; break;
            case '>': html += "&gt;"; break;
            case '"': html += "&quot;"; break;
            case '\'': html += "&#39;"; break;
            case '\x01': html += marked ? "<mark>" : ""; break;
            case '\x02': html += marked ? "</mark>" : ""; break;
            default: html += c;
        }
    }
    return html;
}

// Column weights of bm25: title, headings, body, name.
constexpr const char* kSearchSql =
    "SELECT name, highlight(pages, 0, char(1), char(2)), headings, body"
    " FROM pages WHERE pages MATCH ?1 ORDER BY bm25(pages, 10.0, 5.0, 1.0, 0.0) LIMIT ?2 OFFSET ?3";

}  // namespace

namespace detail {

// Makes each blank-separated word a quoted phrase, and FTS5 requires all phrases side by side to
// match. Inside quotes, words such as AND or NEAR and signs such as a colon lose their special
// meaning. The word say"hi becomes "say""hi". Words without a term are dropped, so the result can
// be empty, which Search checks for.
std::string SearchQueryExpression(std::string_view query) {
    std::string expression;
    std::size_t at = 0;
    while (at < query.size()) {
        const std::size_t end = std::min(query.find_first_of(" \t\r\n", at), query.size());
        const std::string_view word = query.substr(at, end - at);
        at = end + 1;
        std::size_t terms = 0;
        bool lone = false;
        ForEachSearchTerm(word, [&](std::string_view term, std::size_t, std::size_t) {
            lone = ++terms == 1 && detail::IsLoneRunCharacter(term);
            return true;
        });
        if (terms == 0) {
            continue;
        }
        if (!expression.empty()) {
            expression += ' ';
        }
        expression += '"';
        for (const char c : word) {
            expression += c;
            if (c == '"') {
                expression += '"';
            }
        }
        expression += '"';
        // The star goes outside the quotes, where FTS5 reads it as a prefix search: a single
        // lone-run character then also finds longer terms that begin with it.
        if (terms == 1 && lone) {
            expression += '*';
        }
    }
    return expression;
}

std::string EscapedSearchHtml(std::string_view text) {
    return escapedHtml(text, false);
}

std::string MarkedHtml(std::string_view text) {
    return escapedHtml(text, true);
}

}  // namespace detail

// Once the delegated constructor has finished, the object counts as built, so a failure in execute
// still runs the destructor and closes the database.
SearchIndex::SearchIndex() : SearchIndex(openMemory()) {
    execute(db_,
            "CREATE VIRTUAL TABLE pages USING fts5(title, headings, body, name UNINDEXED, tokenize='tarvex');"
            "CREATE TABLE facts(key TEXT PRIMARY KEY, value TEXT);");
}

// Takes over db, even on failure: the destructor does not run when this constructor throws, hence
// the close here.
SearchIndex::SearchIndex(sqlite3* db) : db_(db) {
    try {
        registerTokenizer(db_);
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

SearchIndex::~SearchIndex() {
    sqlite3_close(db_);
}

std::unique_ptr<SearchIndex> SearchIndex::FromSerialized(std::string_view bytes) {
    // An SQLite file starts with a 100-byte header whose first 16 bytes are this text with its
    // zero byte; the explicit length keeps that zero in the comparison.
    if (bytes.size() < 100 || bytes.substr(0, 16) != std::string_view("SQLite format 3\0", 16)) {
        return nullptr;
    }
    sqlite3* db = openMemory();
    // The copy has to come from SQLite's allocator, as the flags below let SQLite resize and free
    // it. SQLite also frees it when deserializing fails, so the error path only closes the
    // connection.
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
    if (copy == nullptr) {
        sqlite3_close(db);
        return nullptr;
    }
    std::memcpy(copy, bytes.data(), bytes.size());
    if (sqlite3_deserialize(db, "main", copy, static_cast<sqlite3_int64>(bytes.size()),
                            static_cast<sqlite3_int64>(bytes.size()),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    // From here on index owns the connection, and returning null closes it. The statements live in
    // the inner block and are finalized before that.
    std::unique_ptr<SearchIndex> index(new SearchIndex(db));
    try {
        // A file of another shape, or a damaged one, is no index.
        Statement check(db, "SELECT count(*) FROM pages JOIN facts ON facts.key = 'fingerprint'");
        check.Step();
        // FTS5 takes commands as inserts into the column named after the table. This one adds no
        // row, and fails when the index and the stored text disagree.
        Statement integrity(db, "INSERT INTO pages(pages) VALUES('integrity-check')");
        integrity.Step();
    } catch (const ESearchIndexError&) {
        return nullptr;
    }
    return index;
}

// Nothing checks for duplicates: a name added twice is found twice. Each insert commits on its
// own, so the next search already sees the page.
void SearchIndex::Add(std::string_view name, const PageText& page) {
    const std::lock_guard<std::mutex> guard(lock_);
    Statement insert(db_, "INSERT INTO pages(title, headings, body, name) VALUES(?1, ?2, ?3, ?4)");
    insert.Bind(1, page.title);
    insert.Bind(2, page.headings);
    insert.Bind(3, page.body);
    insert.Bind(4, name);
    insert.Step();
}

SearchResults SearchIndex::Search(std::string_view query, std::size_t first, std::size_t count) {
    SearchResults results;
    const std::string expression = detail::SearchQueryExpression(FoldedSearchText(CanonicalPageText(query)));
    if (expression.empty()) {
        return results;
    }
    // One lock covers both the count and the rows, so a page added meanwhile cannot make them
    // disagree.
    const std::lock_guard<std::mutex> guard(lock_);
    Statement total(db_, "SELECT count(*) FROM pages WHERE pages MATCH ?1");
    total.Bind(1, expression);
    if (total.Step()) {
        results.total = static_cast<std::size_t>(total.Integer(0));
    }
    // With 23 matches, first 20 and count 10 give 3 hits; first 30 gives none, but total still
    // says 23.
    if (first >= results.total) {
        return results;
    }
    Statement search(db_, kSearchSql);
    search.Bind(1, expression);
    search.Bind(2, static_cast<sqlite3_int64>(count));
    search.Bind(3, static_cast<sqlite3_int64>(first));
    // The snippet from the body, or the headings when the body lacks the words.
    const SnippetTerms terms(FoldedSearchText(CanonicalPageText(query)));
    while (search.Step()) {
        const std::string body = search.Text(3);
        std::string snippet = MarkedSnippet(body, terms);
        // The \x01 character shows that a word was marked. When neither body nor headings have
        // one, as when only the title matched, the unmarked body snippet stays.
        if (snippet.find('\x01') == std::string::npos) {
            const std::string headings = search.Text(2);
            std::string fromHeadings = MarkedSnippet(headings, terms);
            if (fromHeadings.find('\x01') != std::string::npos) {
                snippet = std::move(fromHeadings);
            }
        }
        // The name goes out as stored, while title and snippet are finished HTML.
        results.hits.push_back({search.Text(0), detail::MarkedHtml(search.Text(1)), detail::MarkedHtml(snippet)});
    }
    return results;
}

std::size_t SearchIndex::Pages() {
    const std::lock_guard<std::mutex> guard(lock_);
    Statement count(db_, "SELECT count(*) FROM pages");
    return count.Step() ? static_cast<std::size_t>(count.Integer(0)) : 0;
}

void SearchIndex::SetFingerprint(const std::string& fingerprint) {
    const std::lock_guard<std::mutex> guard(lock_);
    Statement set(db_, "INSERT OR REPLACE INTO facts(key, value) VALUES('fingerprint', ?1)");
    set.Bind(1, fingerprint);
    set.Step();
}

// Empty when none was set. PagesFingerprint never returns an empty text, so such an index matches
// no book.
std::string SearchIndex::Fingerprint() {
    const std::lock_guard<std::mutex> guard(lock_);
    Statement get(db_, "SELECT value FROM facts WHERE key = 'fingerprint'");
    return get.Step() ? get.Text(0) : std::string();
}

std::string SearchIndex::Serialized() {
    const std::lock_guard<std::mutex> guard(lock_);
    // The index merged into as few pieces as it takes, and the free pages dropped: the
    // file a disc carries is as small as it can be.
    execute(db_, "INSERT INTO pages(pages) VALUES('optimize'); VACUUM;");
    sqlite3_int64 size = 0;
    // SQLite allocates this buffer, so it is copied into the string and then given back with
    // sqlite3_free.
    unsigned char* bytes = sqlite3_serialize(db_, "main", &size, 0);
    if (bytes == nullptr) {
        fail(db_, "serialize");
    }
    std::string result(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    sqlite3_free(bytes);
    return result;
}

}  // namespace tarvex
