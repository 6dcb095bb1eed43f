// The wf-emulator program, run out of process as the demo runs it.
#include "tests/emulator/http_client.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// Runs the emulator as a child process and checks its command line from outside, including the
// exit codes. A test hands its arguments to the fixture, which spawns the program and polls for
// the JSON text with the listeners' addresses; the test cuts the addresses out of that text, gets
// a token from the control address and sends its requests to the other listeners. A test that
// started the program then stops it, and what was saved on exit can be read only after that. The
// test of refused options goes through a shell instead and needs no addresses.
extern char **environ;

namespace wftest {
namespace {

std::string field(const std::string &json, const std::string &k) {
    // Finds just this spelling, with one space after the colon and a quoted value; a number or an
    // array gives the empty string, as a missing key does.
    size_t p = json.find("\"" + k + "\": \"");
    if (p == std::string::npos)
        return "";
    // Five more than the key: its two quotes, the colon, the space and the value's opening quote,
    // so 8 for api.
    p += k.size() + 5;
    return json.substr(p, json.find('"', p) - p);
}

// The helpers use ASSERT, which returns from the helper alone; callers wrap them in
// ASSERT_NO_FATAL_FAILURE so that the test ends too.
class EmuProgram : public TempDirTest {
protected:
    // Starts the program with args (its standard output thrown away) and
    // waits until it has written its addresses to info, which *text gets.
    void start(std::vector<std::string> args, const std::string &info, std::string *text) {
        // The pointers lead into args, which is a copy, so the strings are writable and live until
        // start returns.
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        // posix_spawn knows the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        // The result is an error number, not -1 with errno, so 0 means success. argv[0] is taken
        // as a path, without a search through PATH.
        ASSERT_EQ(posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        // 200 polls of 25 ms make about 5 seconds. The closing brace shows that the JSON object is
        // complete; a text without it is read again.
        for (int i = 0; i < 200 && text->find('}') == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            *text = m_tmp.read(info);
        }
        ASSERT_NE(text->find('}'), std::string::npos) << "no address file";
    }
    // Stops it as the demo does and checks that it exits cleanly.
    void stop() {
        kill(m_pid, SIGTERM);
        int status = 0;
        // Blocks until the child has ended, so the files it saves on exit are complete when stop
        // returns.
        ASSERT_EQ(waitpid(m_pid, &status, 0), m_pid);
        // Death by the signal itself fails here: the program has to handle SIGTERM and exit with
        // 0.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    // Set by start. stop must not run while it is 0, because kill with 0 signals the caller's
    // whole process group.
    pid_t m_pid = 0;
};

TEST_F(EmuProgram, ServesAnAccountFolderAndSavesItOnExit) {
    m_tmp.write("account/Docs/a.txt", "alpha");
    m_tmp.write("account/b.txt", "bravo");
    // The fault is on one route, so the test's other calls still succeed.
    m_tmp.write("scenario.json",
                "{\"files\": [{\"path\": \"/Docs/from-scenario.txt\", \"content\": "
                "\"s\"}], \"faults\": [{\"route\": \"/2/files/get_metadata\", "
                "\"action\": \"rate_limit\", \"retry_after\": 4}]}");
    std::string info = m_tmp.file("info.json");
    std::vector<std::string> args = {WF_EMULATOR_PATH,
                                     "--account",
                                     m_tmp.file("account"),
                                     "--save-on-exit",
                                     "--scenario",
                                     m_tmp.file("scenario.json"),
                                     "--info",
                                     info,
                                     "--ca",
                                     m_tmp.file("ca.pem")};
    std::string text;
    ASSERT_NO_FATAL_FAILURE(start(args, info, &text));
    std::string api = field(text, "api"), control = field(text, "control"),
                ca = m_tmp.file("ca.pem");
    HttpAnswer t = rpc(control, "/control/tokens", ca, "", "{}");
    ASSERT_EQ(t.status, 200) << t.body;
    std::string token = field(t.body, "access_token");
    // Docs on disk is asked for as /docs: the case of a path does not matter.
    HttpAnswer a = rpc(api, "/2/files/list_folder", ca, token, "{\"path\": \"/docs\"}");
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("\"name\": \"a.txt\""), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("\"name\": \"from-scenario.txt\""), std::string::npos);
    a = rpc(api, "/2/files/get_metadata", ca, token, "{\"path\": \"/b.txt\"}");
    EXPECT_EQ(a.status, 429);
    EXPECT_EQ(a.header("Retry-After"), "4");
    a = rpc(api, "/2/files/create_folder_v2", ca, token, "{\"path\": \"/New\"}");
    EXPECT_EQ(a.status, 200);
    ASSERT_NO_FATAL_FAILURE(stop());
    bool ok = false;
    EXPECT_EQ(m_tmp.read("account/Docs/from-scenario.txt", &ok), "s");
    EXPECT_TRUE(ok);
    EXPECT_EQ(m_tmp.read("account/Docs/a.txt"), "alpha");
    // The folder made over the API holds no file, yet it has to be saved too.
    EXPECT_EQ(access(m_tmp.file("account/New").c_str(), F_OK), 0);
}

// The demo's switch: photos of every type the thumbnail routes read, under /Photos.
TEST_F(EmuProgram, SamplePhotosFromTheCommandLine) {
    std::string info = m_tmp.file("info.json");
    std::vector<std::string> args = {WF_EMULATOR_PATH, "--sample-photos",   "--info", info,
                                     "--ca",           m_tmp.file("ca.pem")};
    std::string text;
    ASSERT_NO_FATAL_FAILURE(start(args, info, &text));
    std::string api = field(text, "api"), content = field(text, "content"),
                control = field(text, "control"), ca = m_tmp.file("ca.pem");
    std::string token = field(rpc(control, "/control/tokens", ca, "", "{}").body, "access_token");
    HttpAnswer a = rpc(api, "/2/files/list_folder", ca, token, "{\"path\": \"/Photos\"}");
    EXPECT_EQ(a.status, 200);
    for (const char *name : {"Landscape.jpg", "Portrait.png", "Square.gif", "Landscape.webp"})
        EXPECT_NE(a.body.find(std::string("\"name\": \"") + name + "\""), std::string::npos)
            << name << a.body;
    // The source is a GIF and the request names no format, so the answer shows both the conversion
    // and the default.
    a = content_call(content, "/2/files/get_thumbnail_v2", ca, token,
                     "{\"resource\": {\".tag\": \"path\", \"path\": \"/Photos/Square.gif\"}}", "",
                     {"Content-Type:"});
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body.substr(0, 3), "\xff\xd8\xff"); // a JPEG, the default format
    ASSERT_NO_FATAL_FAILURE(stop());
}

TEST_F(EmuProgram, NotifyListenerLongPollScaleShaperAndCommitTimeFromTheCommandLine) {
    std::string info = m_tmp.file("info.json");
    std::vector<std::string> args = {WF_EMULATOR_PATH,
                                     "--info",
                                     info,
                                     "--ca",
                                     m_tmp.file("ca.pem"),
                                     "--longpoll-scale",
                                     "0.01",
                                     "--latency-ms",
                                     "20",
                                     "--rate",
                                     "50000",
                                     "--commit-ms",
                                     "30",
                                     "--commit-wait-ms",
                                     "45"};
    std::string text;
    ASSERT_NO_FATAL_FAILURE(start(args, info, &text));
    std::string api = field(text, "api"), notify = field(text, "notify"),
                control = field(text, "control"), ca = m_tmp.file("ca.pem");
    EXPECT_EQ(notify.rfind("https://127.0.0.1:", 0), 0u) << text;
    HttpAnswer a = rpc(control, "/control/info", ca, "", "");
    EXPECT_EQ(field(a.body, "notify"), notify) << a.body;
    a = rpc(control, "/control/network", ca, "", "{\"latency_ms\": 20, \"rate_kib\": 50000}");
    EXPECT_EQ(a.body, "{\"latency_ms\": 20, \"rate_kib\": 50000}");
    // An empty object changes nothing, so the answer shows the command line's values, 30 and 45.
    a = rpc(control, "/control/commit", ca, "", "{}");
    EXPECT_EQ(a.body, "{\"commit_ms\": 30, \"wait_ms\": 45}");
    std::string token = field(rpc(control, "/control/tokens", ca, "", "{}").body, "access_token");
    // Nothing changes after this cursor is taken, so the long poll has nothing to report and runs
    // into its timeout.
    a = rpc(api, "/2/files/list_folder/get_latest_cursor", ca, token, "{\"path\": \"\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    // 30 s scaled to 0.3 s.
    a = rpc(notify, "/2/files/list_folder/longpoll", ca, "",
            "{\"cursor\": \"" + field(a.body, "cursor") + "\", \"timeout\": 30}");
    EXPECT_EQ(a.body, "{\"changes\": false}");
    ASSERT_NO_FATAL_FAILURE(stop());
}

TEST_F(EmuProgram, RefusesUnknownOptions) {
    for (const char *bad : {" --bogus", " --latency-ms -1", " --rate 1x", " --longpoll-scale 0",
                            " --commit-ms -1", " --commit-wait-ms 60001"}) {
        // Each entry begins with a space, which parts it from the program's path; the shell then
        // splits the option from its value.
        std::string cmd = std::string(WF_EMULATOR_PATH) + bad + " 2>/dev/null";
        // system gives a wait status, not an exit code. Code 2 also differs from the 127 a shell
        // gives for a program it cannot find.
        int rc = system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << bad;
    }
}

} // namespace
} // namespace wftest
