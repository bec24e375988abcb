// run.txt as the book's author (or anyone who can write beside the program) leaves it:
// the start-up sequence reads it from the program's folder, sets the port and the start
// document and looks the document up, with stand-ins for the window and the server.
// A port that is not a number is the documented conversion error; anything else that
// leaves the start-up is a finding.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "errors/IdException.h"
#include "launcher/Unit1.h"
#include "launcher/tests/Fakes.h"
#include "test_support/TempFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const tarvex::TempFolder* const book = [] {
        auto* folder = new tarvex::TempFolder;
        folder->writeFile("ecatalog5.html", "<p>start</p>");
        folder->writeFile("pages/chapter1.html", "<p>one</p>");
        folder->writeFile("Pages/Index.HTML", "<p>index</p>");
        return folder;
    }();
    book->writeFile("run.txt", std::string_view(reinterpret_cast<const char*>(data), size));

    tarvex::testing::Journal journal;
    tarvex::testing::FakeWindow window(journal);
    tarvex::TForm1 form(window, std::make_unique<tarvex::testing::FakeServer>(journal), book->folder() + "autorun");
    try {
        form.FormActivate();
    } catch (const tarvex::EConvertError&) {
        // server_port is not an integer: the error box shows it
    }
    form.FormClose();
    return 0;
}
