#include "book/DocumentFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>

#include "book/DocumentNames.h"
#include "book/tests/ChangingFiles.h"
#include "test_support/TempFolder.h"
#include "text/IdGlobal.h"
#include "text/Streams.h"
#include "text/SystemFiles.h"

namespace tarvex {
namespace {

// One change of a folder and what a request finds after it.
struct FolderStep {
    const char* what;
    std::function<void()> change;
    const char* path;
    std::int32_t status;
    const char* body;  // nullptr: not compared
};

// A small book inside a parent folder, read through the file cache as the handler reads it.
class DocumentFilesTest : public ::testing::Test {
protected:
    DocumentFilesTest() : content_(parent_.folder() + "book/") {
        write("index.html", "<p>index</p>");
        write("images/logo.gif", "GIF89a");
        write("pics/a.jpg", "jpeg bytes");
    }

    void write(const std::string& relative, const std::string& bytes) { parent_.writeFile("book/" + relative, bytes); }

    struct Answer {
        std::int32_t status;  // 200 when a file was found and read, else 404
        std::string body;
    };

    Answer answerWith(DocumentFiles& files, const std::string& documentPath) {
        const std::shared_ptr<const DocumentFiles::Found> found =
            detail::IsConfinedDocumentName(documentPath) ? files.Resolve(content_, documentPath) : nullptr;
        if (!found) {
            return {404, {}};
        }
        return {200, bytesOf(*files.Open(*found))};
    }

    static std::string bytesOf(TStream& stream) {
        std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
        stream.ReadBuffer(bytes.data(), bytes.size());
        return bytes;
    }

    // Each step's change in images/, then its request.
    void takeSteps(DocumentFiles& files, std::initializer_list<FolderStep> steps) {
        const std::string images = content_ + "images";
        for (const FolderStep& step : steps) {
            SCOPED_TRACE(step.what);
            const detail::FileStatus before = detail::StatusOfPath(images);
            step.change();
            showFolderChange(images, before);
            const Answer a = answerWith(files, step.path);
            EXPECT_EQ(a.status, step.status);
            if (step.body != nullptr) {
                EXPECT_EQ(a.body, step.body);
            }
        }
    }

    TempFolder parent_;
    std::string content_;
};

// The path is what a 500 answer shows when the file cannot be opened.
TEST_F(DocumentFilesTest, ResolvedPathHasNoDoubledSeparator) {
    EXPECT_EQ(detail::ResolveDocumentFile(content_, "/pics/a.jpg"), content_ + "pics/a.jpg");
    EXPECT_EQ(detail::ResolveDocumentFile(content_, "\\pics\\a.jpg"), content_ + "pics/a.jpg");
    EXPECT_EQ(detail::ResolveDocumentFile(content_, "pics/a.jpg"), content_ + "pics/a.jpg");
}

TEST_F(DocumentFilesTest, AKeptFileIsAnsweredWithoutOpeningAndNeverStale) {
    DocumentFiles files(keptAtOnce());
    FileTimes times;
    const std::string path = content_ + "kept.html";
    write("kept.html", "first");
    times.stamp(path);
    EXPECT_EQ(answerWith(files, "/kept.html").body, "first");
    EXPECT_EQ(files.FilesOpened(), 1u);
    EXPECT_EQ(answerWith(files, "/kept.html").body, "first");
    // Where letter case does not count these are the kept file's own names, elsewhere the
    // one entry that matches: either way the one copy kept.
    EXPECT_EQ(answerWith(files, "/KEPT.html").body, "first");
    EXPECT_EQ(answerWith(files, "/Kept.HTML").body, "first");
    EXPECT_EQ(files.FilesOpened(), 1u) << "a kept file was opened again";

    // Rewritten in place with the same size.
    write("kept.html", "secnd");
    times.stamp(path);
    EXPECT_EQ(answerWith(files, "/kept.html").body, "secnd");
    // Replaced by a rename: another file of the same size and time.
    write("kept.tmp", "third");
    std::filesystem::last_write_time(content_ + "kept.tmp", std::filesystem::last_write_time(path));
    std::filesystem::rename(content_ + "kept.tmp", path);
    EXPECT_EQ(answerWith(files, "/kept.html").body, "third");
    // Grown past what is kept: sent from the file.
    const std::string large(100000, 'L');
    write("kept.html", large);
    times.stamp(path);
    const Answer grown = answerWith(files, "/kept.html");
    EXPECT_EQ(grown.body, large);
    std::filesystem::remove(path);
    EXPECT_EQ(answerWith(files, "/kept.html").status, 404);
}

// Within the look interval a name's file is taken as found, without a status look: a
// change shows at the first look after it (the tests above look every time).
TEST_F(DocumentFilesTest, AFoundFileIsLookedAtAgainOnlyAfterTheLookInterval) {
    DocumentFiles::Limits limits = keptAtOnce();
    limits.lookInterval = std::chrono::hours(1);
    DocumentFiles files(limits);
    FileTimes times;
    write("kept.html", "first");
    times.stamp(content_ + "kept.html");
    const std::shared_ptr<const DocumentFiles::Found> first = files.Resolve(content_, "kept.html");
    ASSERT_TRUE(first);
    EXPECT_EQ(answerWith(files, "kept.html").body, "first");
    write("kept.html", "second");
    times.stamp(content_ + "kept.html");
    EXPECT_EQ(files.Resolve(content_, "kept.html"), first) << "looked at again within the interval";
    EXPECT_EQ(answerWith(files, "kept.html").body, "first");
    // What every answer of that version says is made with the look.
    const std::int64_t later = first->validators.modifiedSecond + 1;
    EXPECT_EQ(first->validators.entityTag, detail::ValidatorsOf(first->status, later).entityTag);
    EXPECT_EQ(first->lastModified.View(), FormatGmtHttpDate(first->validators.modifiedSecond));
    // Another spelling is another look, and a new keeper looks again.
    EXPECT_EQ(answerWith(files, "/kept.html").body, "second");
    DocumentFiles fresh(limits);
    EXPECT_EQ(answerWith(fresh, "kept.html").body, "second");
    // A name not found is not kept: a file that appears is found at once.
    EXPECT_EQ(answerWith(files, "new.html").status, 404);
    write("new.html", "new");
    EXPECT_EQ(answerWith(files, "new.html").body, "new");
}

// cp -p, rsync -t and unzip give a copy the old time: written over the kept file in
// place, a copy of another size is a new file even where nothing else of its status
// changed (on Windows nothing else does; here the status-change time still would, so
// the second look is given the kept status with only the size changed).
TEST_F(DocumentFilesTest, ACopyWithTheOldTimeButAnotherSizeIsNeverTheKeptFile) {
    DocumentFiles files(keptAtOnce());
    FileTimes times;
    const std::string path = content_ + "copied.html";
    write("copied.html", "short");
    times.stamp(path);
    const auto modified = std::filesystem::last_write_time(path);
    const std::shared_ptr<const DocumentFiles::Found> first = files.Resolve(content_, "copied.html");
    ASSERT_TRUE(first);
    EXPECT_EQ(answerWith(files, "/copied.html").body, "short");

    write("copied.html", "a longer copy");
    std::filesystem::last_write_time(path, modified);
    DocumentFiles::Found sizeOnly = *first;
    sizeOnly.status.size = static_cast<std::int64_t>(std::string("a longer copy").size());
    EXPECT_EQ(bytesOf(*files.Open(sizeOnly)), "a longer copy");
    EXPECT_EQ(answerWith(files, "/copied.html").body, "a longer copy");
}

TEST_F(DocumentFilesTest, FilesJustChangedAndLargeFilesAreReadEachTime) {
    DocumentFiles files;  // a file changed in the last two seconds is not kept
    write("fresh.html", "fresh");
    const std::string large(100000, 'L');
    write("large.pdf", large);
    std::filesystem::last_write_time(content_ + "large.pdf",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(answerWith(files, "/fresh.html").body, "fresh");
        EXPECT_EQ(answerWith(files, "/large.pdf").body, large);
    }
    EXPECT_EQ(files.FilesOpened(), 6u);
}

TEST_F(DocumentFilesTest, TheLetterCaseTableFollowsItsFolder) {
    DocumentFiles files(keptAtOnce());
    const std::string images = content_ + "images";
    EXPECT_EQ(answerWith(files, "/Images/Logo.GIF").body, "GIF89a");
    EXPECT_EQ(answerWith(files, "/images/Missing.gif").status, 404);
    const std::uint64_t listed = files.FoldersListed();
    EXPECT_EQ(answerWith(files, "/IMAGES/LOGO.gif").body, "GIF89a");
    EXPECT_EQ(answerWith(files, "/images/Missing.gif").status, 404);
    EXPECT_EQ(answerWith(files, "/IMAGES/missing.GIF").status, 404);
    EXPECT_EQ(files.FoldersListed(), listed) << "a miss listed a folder that had not changed";
    takeSteps(files, {
        {"a file added", [&] { write("images/Added.PNG", "png"); }, "/images/added.png", 200, "png"},
        {"a file removed", [&] { std::filesystem::remove(images + "/Added.PNG"); }, "/images/added.png", 404, nullptr},
    });
}

TEST_F(DocumentFilesTest, TwoNamesOfTheSameLettersAreNeverGuessedBetween) {
    if (!letterCaseCounts(content_)) {
        GTEST_SKIP() << "this file system ignores letter case: a folder cannot hold two such names";
    }
    DocumentFiles files(keptAtOnce());
    const std::string images = content_ + "images";
    EXPECT_EQ(answerWith(files, "/Images/Logo.GIF").body, "GIF89a");
    takeSteps(files, {
        {"a second name of the same letters", [&] { write("images/LOGO.GIF", "other"); }, "/images/Logo.Gif", 404,
         nullptr},
        {"the exact name still wins", [] {}, "/images/LOGO.GIF", 200, "other"},
        {"one of them renamed away",
         [&] { std::filesystem::rename(images + "/LOGO.GIF", images + "/renamed.bin"); }, "/images/Logo.Gif", 200,
         "GIF89a"},
        {"the renamed one found by its new name", [] {}, "/images/RENAMED.bin", 200, "other"},
    });
}

// 한 (U+D55C) composed, as its three jamo, and as 하 followed by the final jamo.
const std::string kHanNfc = "\xED\x95\x9C";
const std::string kHanNfd = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";
const std::string kHanPartly = "\xED\x95\x98\xE1\x86\xAB";

// A name stored in one canonical form is found in the other, on the folder tables the
// letter-case rule keeps, and the rule that found it is told.
TEST_F(DocumentFilesTest, EitherCanonicalFormFindsTheOtherAndTellsTheRule) {
    DocumentFiles files(keptAtOnce());
    write(kHanNfd + ".html", "stored decomposed");
    write("Pictures/" + kHanNfc + "/caf\xC3\xA9.png", "stored composed");
    struct Row {
        std::string name;
        const char* body;  // nullptr: not found
        DocumentFiles::NameRule rule;
    };
    using Rule = DocumentFiles::NameRule;
    // Where letter case does not count the file system itself finds another case.
    const Rule caseRule = letterCaseCounts(content_) ? Rule::letterCase : Rule::exact;
    const Row rows[] = {
        {"/" + kHanNfd + ".html", "stored decomposed", Rule::exact},
        {"/" + kHanNfc + ".html", "stored decomposed", Rule::normalization},
        {"/" + kHanPartly + ".HTML", "stored decomposed", Rule::normalization},
        {"/Pictures/" + kHanNfc + "/caf\xC3\xA9.png", "stored composed", Rule::exact},
        {"/Pictures/" + kHanNfd + "/cafe\xCC\x81.png", "stored composed", Rule::normalization},
        {"/pictures/" + kHanNfc + "/CAF\xC3\xA9.png", "stored composed", caseRule},
        {"/PICTURES/" + kHanNfd + "/Caf\xC3\xA9.PNG", "stored composed", Rule::normalization},
        {"/index.html", "<p>index</p>", Rule::exact},
        {"/" + kHanNfc + "/index.html", nullptr, Rule::exact},
        {"/\xC7\xD1.html", nullptr, Rule::exact},  // 한 in EUC-KR: no form to compare
    };
    for (int round = 0; round < 2; ++round) {
        for (const Row& row : rows) {
            const std::shared_ptr<const DocumentFiles::Found> found = files.Resolve(content_, row.name);
            ASSERT_EQ(found != nullptr, row.body != nullptr) << "name: " << row.name;
            if (found) {
                EXPECT_EQ(found->rule, row.rule) << "name: " << row.name;
                EXPECT_EQ(answerWith(files, row.name).body, row.body) << "name: " << row.name;
            }
        }
    }
    const std::uint64_t listed = files.FoldersListed();
    for (const Row& row : rows) {
        EXPECT_EQ((files.Resolve(content_, row.name) != nullptr), row.body != nullptr) << "name: " << row.name;
    }
    EXPECT_EQ(files.FoldersListed(), listed) << "a miss listed a folder that had not changed";
}

// Where both forms are stored each is its own file, and a third spelling guesses neither.
TEST_F(DocumentFilesTest, TwoFormsOfOneNameAreNeverGuessedBetween) {
    DocumentFiles files(keptAtOnce());
    write(kHanNfc + ".html", "composed");
    write(kHanNfd + ".html", "decomposed");
    EXPECT_EQ(answerWith(files, "/" + kHanNfc + ".html").body, "composed");
    EXPECT_EQ(answerWith(files, "/" + kHanNfd + ".html").body, "decomposed");
    EXPECT_EQ(answerWith(files, "/" + kHanPartly + ".html").status, 404);
}

// Replacing a kept file gives its bytes back to the budget: ten rewrites of one file
// leave room for the others.
TEST_F(DocumentFilesTest, TheByteBudgetHoldsAcrossReplacements) {
    DocumentFiles::Limits limits = keptAtOnce();
    limits.keptBytes = 350;
    DocumentFiles files(limits);
    FileTimes times;
    for (const char* name : {"a.html", "b.html", "c.html"}) {
        write(name, std::string(100, name[0]));
        times.stamp(content_ + name);
        EXPECT_EQ(answerWith(files, std::string("/") + name).body, std::string(100, name[0]));
    }
    for (char round = '0'; round <= '9'; ++round) {
        write("a.html", std::string(100, round));
        times.stamp(content_ + "a.html");
        EXPECT_EQ(answerWith(files, "/a.html").body, std::string(100, round));
    }
    const std::uint64_t opened = files.FilesOpened();
    EXPECT_EQ(answerWith(files, "/a.html").body, std::string(100, '9'));
    EXPECT_EQ(answerWith(files, "/b.html").body, std::string(100, 'b'));
    EXPECT_EQ(answerWith(files, "/c.html").body, std::string(100, 'c'));
    EXPECT_EQ(files.FilesOpened(), opened) << "a kept file was dropped to make room that was never used";
}

// The book's folder is the boundary: a link that leads out of it names nothing, however
// its name was reached; links that stay inside are followed.
TEST_F(DocumentFilesTest, LinksOutOfTheBookAreNotFound) {
    namespace fs = std::filesystem;
    const fs::path book = parent_.path() / "book";
    const fs::path secret = parent_.writeFile("outside/secret.txt", "not the book's");
    std::error_code error;
    fs::create_symlink(secret, book / "h.txt", error);
    if (error) {
        GTEST_SKIP() << "no symbolic links here: " << error.message();
    }
    fs::create_directory_symlink(parent_.path() / "outside", book / "out");
    fs::create_symlink(secret, book / fs::u8path(kHanNfd + ".txt"));
    fs::create_symlink("index.html", book / "in.html");
    fs::create_directory_symlink("images", book / "img");
    fs::create_symlink(book / "pics" / "a.jpg", book / "whole.jpg");
    const struct {
        std::string name;
        const char* body;  // nullptr: not found
    } rows[] = {
        {"/h.txt", nullptr},
        {"/H.TXT", nullptr},  // by the letter-case fallback
        {"/out/secret.txt", nullptr},
        {"/OUT/Secret.txt", nullptr},
        {"/" + kHanNfc + ".txt", nullptr},  // an NFD-named link asked for in NFC
        {"/" + kHanNfd + ".txt", nullptr},
        {"/in.html", "<p>index</p>"},
        {"/IN.HTML", "<p>index</p>"},
        {"/img/logo.gif", "GIF89a"},
        {"/whole.jpg", "jpeg bytes"},
    };
    DocumentFiles files;
    for (const auto& row : rows) {
        const Answer a = answerWith(files, row.name);
        EXPECT_EQ(a.status, row.body != nullptr ? 200 : 404) << row.name;
        if (row.body != nullptr) {
            EXPECT_EQ(a.body, row.body) << row.name;
        }
    }
}

}  // namespace
}  // namespace tarvex
