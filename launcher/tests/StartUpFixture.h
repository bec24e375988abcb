#pragma once
// A book folder with the program in it, the window and the server stand-ins: the
// start-up as the window runs it, shared by the portable and the per-system tests.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "launcher/Unit1.h"
#include "launcher/tests/Fakes.h"
#include "test_support/TempFolder.h"

namespace tarvex::testing {

// The URL line while the port is sought.
inline const std::string kStarting = "Edit1 " + std::string(kStartingText);

inline std::string Instructions(const std::string& port) {
    return "\r- 프로그램 시작시 기본적으로 " + port +
           " 포트를 이용하여 웹서버가 실행됩니다.\r"
           "- 방화벽 경고가 발생하면 허용하셔야 합니다.\r"
           "- 브라우저가 닫힌 경우 브라우저를 실행하시고 위의 주소로 접속합니다.\r"
           "- 브라우저에서 이북이 실행되는 동안 이 프로그램을 닫으시면 안됩니다.\r"
           "\r"
           "* 본 프로그램은 Tarvex Corvane의 이북 실행용(autorun)입니다.\r"
           "  제3자에게 배포/판매할 수 없습니다.\r"
           "* 자세한 내용은 www.tarvex.example 홈페이지를 통해 문의하여주시기 바랍니다.";
}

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
