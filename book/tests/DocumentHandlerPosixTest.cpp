#include "book/DocumentHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "errors/IdException.h"
#include "book/tests/DocumentHandlerFixture.h"

// What needs POSIX: special files, names with ":", a user the permissions
// keep out, a process's descriptor limit, and a real client started as a process.
namespace tarvex {
namespace {

// Device names are refused as on Windows, where they are devices in every folder, so a
// book behaves alike there. ":" is a character like any other here: wiki mirrors hold
// "File:Map.png" and "Category:History.html", and "C:x" is a file of the book.
TEST_F(DocumentHandlerTest, DeviceNamesAre404AndNamesWithAColonAreServed) {
    write("CON", "a device name");
    for (const char* path : {"/CON", "/con"}) {
        const Answer a = answer(path);
        EXPECT_EQ(a.status, 404) << path;
        EXPECT_FALSE(a.stream) << path;
        EXPECT_EQ(a.body, notFound(path)) << path;
    }
    struct Row {
        const char* file;
        const char* path;
    };
    const Row rows[] = {{"chapter:1.html", "/chapter:1.html"}, {"File:Map.png", "/File:Map.png"},
                        {"Category:History.html", "/Category:History.html"}, {"C:x", "/C:x"},
                        {"wiki/a:b.html", "/wiki/A:B.html"}};
    for (const Row& row : rows) {
        write(row.file, row.file);
        const Answer a = answer(row.path);
        EXPECT_EQ(a.status, 200) << row.path;
        EXPECT_TRUE(a.stream) << row.path;
    }
}

// Opening a pipe for reading waits for a writer: the request would hang forever.
TEST_F(DocumentHandlerTest, APipeOrOtherSpecialFileIsNotAFile) {
    ASSERT_EQ(mkfifo((content_ + "pipe.html").c_str(), 0600), 0);
    for (const char* path : {"/pipe.html", "/PIPE.html"}) {
        const Answer a = answer(path);
        EXPECT_EQ(a.status, 404) << path;
        EXPECT_FALSE(a.stream) << path;
    }
}

TEST_F(DocumentHandlerTest, FileThatCannotBeOpenedLeavesTheHandler) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "the administrator opens every file";
    }
    const auto locked = content_ + "locked.jpg";
    write("locked.jpg", "x");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    TIdHTTPRequestInfo request;
    request.SetDocumentPath("/locked.jpg");
    TIdHTTPResponseInfo response(nullptr);
    EXPECT_THROW(AnswerDocumentRequest(content_, request, response), EFOpenError);
    EXPECT_EQ(response.ContentType(), "image/jpeg");
}

// Uses up every file descriptor of the process for its lifetime, so that no file can
// be opened while its name still exists, also for the administrator.
class NoFreeDescriptors {
public:
    NoFreeDescriptors() {
        if (getrlimit(RLIMIT_NOFILE, &old_) != 0) {
            return;
        }
        rlimit low = old_;
        low.rlim_cur = std::min<rlim_t>(old_.rlim_cur, 64);
        if (setrlimit(RLIMIT_NOFILE, &low) != 0) {
            return;
        }
        lowered_ = true;
        for (int fd = dup(0); fd >= 0; fd = dup(0)) {
            taken_.push_back(fd);
        }
    }
    ~NoFreeDescriptors() {
        for (const int fd : taken_) {
            close(fd);
        }
        if (lowered_) {
            setrlimit(RLIMIT_NOFILE, &old_);
        }
    }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;
    [[nodiscard]] bool active() const { return lowered_ && errno == EMFILE; }

private:
    rlimit old_{};
    bool lowered_ = false;
    std::vector<int> taken_;
};

TEST_F(DocumentHandlerTest, AudioThatCannotBeOpenedHasNoRangeLines) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' run time needs free descriptors of its own to check an exception";
#endif
    TIdHTTPRequestInfo request;
    request.SetDocumentPath("/song.mp3");
    TIdHTTPResponseInfo response(nullptr);
    {
        NoFreeDescriptors exhausted;
        if (!exhausted.active()) {
            GTEST_SKIP() << "the descriptor limit cannot be lowered";
        }
        try {
            AnswerDocumentRequest(content_, request, response);
            ADD_FAILURE() << "no error";
        } catch (const EFOpenError& error) {
            // The body of the 500 answer: the document as asked for, not the folder's path.
            EXPECT_EQ(error.Message().rfind("Cannot open file \"/song.mp3\". ", 0), 0U) << error.Message();
            EXPECT_EQ(error.Message().find(content_), std::string::npos) << error.Message();
        }
    }
    // The 500 answer the request cycle makes of it names no bytes of the file.
    EXPECT_EQ(response.StatusCode(), 200);
    EXPECT_EQ(response.ContentType(), "audio/mpeg");
    EXPECT_EQ(response.CustomHeaders().Text(), "");
}

// A real client (Python's http.client) reads a generated book over keep-alive
// connections, all of them open at once, and compares every body byte for byte.
constexpr const char* kClientScript = R"PY(
import http.client, os, sys, threading

port, root, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
names = sorted(os.listdir(root))
files = {}
for name in names:
    with open(os.path.join(root, name), 'rb') as f:
        files[name] = f.read()
barrier = threading.Barrier(count, timeout=40)
errors = []

def get(conn, name, status):
    conn.request('GET', '/' + name)
    response = conn.getresponse()
    body = response.read()
    expected = files.get(name, b'')
    if response.status != status:
        errors.append('%s: status %d' % (name, response.status))
    elif status != 404 and body != expected:
        errors.append('%s: %d bytes differ from the %d of the file' % (name, len(body), len(expected)))
    elif int(response.getheader('Content-Length')) != len(body):
        errors.append('%s: Content-Length %s for %d bytes' % (name, response.getheader('Content-Length'), len(body)))

def client(i):
    try:
        conn = http.client.HTTPConnection('127.0.0.1', port, timeout=40)
        first = names[i % len(names)]
        get(conn, first, 206 if first.endswith('.mp3') else 200)
        sock = conn.sock
        barrier.wait()
        for k in range(3):
            name = names[(i * 7 + k) % len(names)]
            get(conn, name, 206 if name.endswith('.mp3') else 200)
        if conn.sock is not sock:
            errors.append('connection %d was not kept' % i)
        get(conn, 'missing.html', 404)
        conn.close()
    except Exception as e:
        errors.append('connection %d: %r' % (i, e))

threads = [threading.Thread(target=client, args=(i,)) for i in range(count)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print('OK' if not errors else '%d errors, first: %s' % (len(errors), errors[:3]))
)PY";

TEST(DocumentServingTest, RealClientReadsABookOverManyKeepAliveConnectionsAtOnce) {
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 is not installed (scripts/setup installs it)";
    }
    TempFolder book;
    std::mt19937 random(20260101);
    const char* extensions[] = {".html", ".png", ".jpg", ".css", ".js", ".mp3", ".pdf", ".svg"};
    for (int i = 0; i < 40; ++i) {
        std::string bytes(static_cast<std::size_t>(1 + (i * 9973) % 90000), '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(random());
        }
        book.writeFile("file" + std::to_string(i) + extensions[i % std::size(extensions)], bytes);
    }
    TempFolder tools;
    const std::string script = tools.writeFile("client.py", kClientScript).string();

    LoopbackServer<TIdHTTPServer> loopback;
    TIdHTTPServer& server = loopback.server;
    TIdSocketHandle& binding = serveBook(loopback, book);
    server.SetTerminateWaitTime(20000);
    // Room for the whole burst of connects, so none waits for a retried handshake.
    server.SetListenQueue(512);
    server.SetActive(true);

    // timeout stops the client should it hang; the test's own limit is 60 s.
    const std::string command = "timeout -s KILL 50 python3 " + script + " " + std::to_string(binding.Port()) + " " +
                                book.path().string() + " 300 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        const int status = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client status " << status;
    } else {
        ADD_FAILURE() << "cannot start the client";
    }
    server.SetActive(false);
    EXPECT_EQ(output, "OK\n");
}

}  // namespace
}  // namespace tarvex
