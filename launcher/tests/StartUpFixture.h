#pragma once
// A book folder with the program in it, the window and the server stand-ins: the
// start-up as the window runs it, shared by the portable and the per-system tests.

#include <memory>

#include <gtest/gtest.h>

#include "launcher/Unit1.h"
#include "launcher/tests/Fakes.h"
#include "test_support/TempFolder.h"

namespace tarvex::testing {

class StartUp : public ::testing::Test {
protected:
    StartUp() {
        auto server = std::make_unique<FakeServer>(journal);
        serverPtr = server.get();
        form = std::make_unique<TForm1>(window, std::move(server), book.folder() + "autorun");
        window.serverActiveAtBox = [this] { return serverPtr->Active(); };
        journal.clear();  // the window's own DefaultPort setting is not part of start-up
    }

    // Runs the start-up as the window does, errors going to the error box.
    void Activate() { RunEventHandler(window, [this] { form->FormActivate(); }); }

    TempFolder book;
    Journal journal;
    FakeWindow window{journal};
    FakeServer* serverPtr = nullptr;
    std::unique_ptr<TForm1> form;
};

}  // namespace tarvex::testing
