// The update dialog and the installer download against a local update
// server on port 80 of this test's private network namespace: the installer
// and its detached signature are made here with a throw-away key; the server
// answers 404, serves a tampered file, breaks off, or holds the download on
// demand.  The installer is "started" by a recording command, and the
// program's ending is recorded instead of taken.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "DataPaths.h"
#include "InstallerDownload.h"
#include "MainCheckUpdateDlg.h"
#include "MakerKey.h"
#include "STestHarness.h"
#include "Utils.h"
#include "ZuWndMgr.h"
#include "devcomm_support.h"
#include "soui.h"
#include "test_support.h"

using namespace SOUI;
namespace t = SOUI::test;
namespace fs = std::filesystem;

namespace {

// Serves both as the last part of the URL the server answers and as the file name in the download
// folder, so the tests build both paths from it.
const char kName[] = "VOSTREL-V9.0.0.1.msi";

// ---- the update server -------------------------------------------------------------

struct Served {
    // Has to stay the first field: the tests write Served{404}, which sets only this one and
    // leaves the others at their defaults.
    int status = 200;
    std::string body;
    // When false the body goes out without a Content-Length header, and only the closing of the
    // connection tells the client where it ends.
    bool sendLength = true;
    // Content-Length still states the full body size, so a client can tell that it got too little.
    // The default npos is larger than any body and therefore never cuts.
    size_t breakAfter = std::string::npos;  // close the connection after this many body bytes
    size_t holdAfter = std::string::npos;   // wait for Release() after this many body bytes
};

// One background thread answers one connection at a time; a held response keeps later requests
// waiting in the listen queue. The test thread changes files and reads the log through the public
// methods, which share m_ with that thread.
class UpdateServer {
public:
    UpdateServer() {
        // A failed listen leaves fd_ negative and starts no thread; the fixture finds this out
        // through ok(). The thread starts in the constructor body, when the mutex, condition
        // variable and map declared after thread_ already exist.
        fd_ = zutest::ListenLoopback(80);
        if (fd_ >= 0) thread_ = std::thread([this] { Serve(); });
    }
    // The order matters. Release() frees a response that is being held, shutdown() wakes a thread
    // blocked in accept(), and only after the join is the descriptor closed, so the thread never
    // uses a number that has been closed or reused.
    ~UpdateServer() {
        Release();
        stop_ = true;
        if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void Put(const std::string& path, Served s) {
        std::lock_guard<std::mutex> lk(m_);
        files_[path] = std::move(s);
    }
    // Returns a copy taken under the lock, so a test can look through it while the server goes on
    // logging.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lk(m_);
        return requests_;
    }
    // True only while a response is stopped at its holdAfter point, which tells a test that the
    // download is under way and cannot finish yet.
    bool Holding() {
        std::lock_guard<std::mutex> lk(m_);
        return holding_;
    }
    // Lasting: released_ is never set back, so later responses of the same server run through even
    // if they have a holdAfter. Setting it under the lock keeps the waiting thread from missing
    // the wake-up.
    void Release() {
        std::lock_guard<std::mutex> lk(m_);
        released_ = true;
        cv_.notify_all();
    }

private:
    void Serve() {
        while (!stop_) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string req;
            char buf[2048];
            ssize_t n;
            // A request may arrive in several pieces, so reading goes on until the blank line that
            // ends the headers, or until the client closes or an error occurs.
            while (req.find("\r\n\r\n") == std::string::npos && (n = recv(c, buf, sizeof buf, 0)) > 0)
                req.append(buf, static_cast<size_t>(n));
            std::string line = req.substr(0, req.find("\r\n"));
            // Takes the text between the first two spaces, assuming a three-letter method: in "GET
            // /a HTTP/1.0" the second space is at 6, so 6 - 4 = 2 characters from position 4 give
            // "/a". A line of four characters or fewer gives an empty path.
            std::string path = line.size() > 4 ? line.substr(4, line.find(' ', 4) - 4) : "";
            Served s;
            {
                // The entry is copied out under the lock, so no lock is held during the slow sends
                // and a later Put() cannot change a response already being sent.
                std::lock_guard<std::mutex> lk(m_);
                requests_.push_back(line);
                auto it = files_.find(path);
                if (it == files_.end()) s.status = 404;
                else s = it->second;
            }
            std::string head = "HTTP/1.0 " + std::to_string(s.status) + (s.status == 200 ? " OK" : " Not Found") + "\r\n";
            if (s.status == 200 && s.sendLength) head += "Content-Length: " + std::to_string(s.body.size()) + "\r\n";
            head += "\r\n";
            // MSG_NOSIGNAL is needed here and below: a client that cancels closes its end, and
            // without the flag the resulting SIGPIPE would end the whole test program.
            send(c, head.data(), head.size(), MSG_NOSIGNAL);
            if (s.status == 200) {
                // With the 307217 byte body and holdAfter 102400, upto is 307217 and first is
                // 102400, so 204817 bytes wait for the release. With both limits at npos, first
                // equals upto and the whole body goes out in one send.
                size_t upto = std::min(s.body.size(), s.breakAfter);
                size_t first = std::min(upto, s.holdAfter);
                send(c, s.body.data(), first, MSG_NOSIGNAL);
                if (first < upto) {
                    std::unique_lock<std::mutex> lk(m_);
                    holding_ = true;
                    // The predicate is checked before sleeping, so a Release() that came earlier
                    // passes straight through. Waiting gives up m_, which lets Holding() and Put()
                    // work meanwhile.
                    cv_.wait(lk, [&] { return released_ || stop_; });
                    holding_ = false;
                    lk.unlock();
                    send(c, s.body.data() + first, upto - first, MSG_NOSIGNAL);
                }
            }
            close(c);
        }
    }
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    std::map<std::string, Served> files_;
    std::vector<std::string> requests_;
    bool holding_ = false, released_ = false;
};

using Signer = MakerKey;

// Repeatable content, so a test can compare the downloaded file byte for byte. The bytes start 7,
// 138, 13 (269 & 0xFF), and as 131 is odd all 256 values occur before the pattern repeats.
std::string Installer(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return s;
}

// Looks for ".part" anywhere in the name, not just at the end. The folder must exist, since
// directory_iterator throws otherwise.
std::vector<std::string> PartFiles(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".part") != std::string::npos) out.push_back(e.path().string());
    return out;
}

// -1 means that no program ending has been recorded. SetUp puts it back for each test, as the
// variable outlives the fixture.
std::atomic<int> g_exitCode{-1};

// No installer download holds the program's one download (taking it and
// giving it back at once).
bool NoDownloadRuns() {
    // A successful try has really taken the download, so it must be given back at once; otherwise
    // a test polling this function would block the next download itself.
    if (!zuinstaller_try_begin()) return false;
    zuinstaller_end();
    return true;
}
void RecordExit(int code) { g_exitCode = code; }

// Each test gets a new fixture and so a new server with an empty log and an unused release. The
// server is declared last and is therefore destroyed first: its thread has ended before the
// private home goes.
class Update : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(zutest::InPrivateNetwork()) << "needs its own network namespace for port 80";
        home = std::make_unique<devtest::PrivateHome>();
        // Both paths must be set before Settings() is called, because it writes them into the
        // settings file.
        keyFile = home->root + "/maker.pem";
        startedFile = home->root + "/started.txt";
        ASSERT_TRUE(signer.key);
        ASSERT_TRUE(signer.WritePublic(keyFile));
        Settings(true);
        ASSERT_TRUE(server.ok());
        body = Installer(300 * 1024 + 17);
        // Every test starts from a good offer, the intact body with its matching signature, and
        // then changes only what it is about.
        Offer(body, signer.Sign(body));
        SetInstallerExitHook(&RecordExit);
        g_exitCode = -1;
    }
    void TearDown() override {
        // The hooks are global, so they are cleared here even when a test ended early; the modal
        // hook refers to locals of Run() that no longer exist by then.
        SetInstallerExitHook(nullptr);
        SetModalHook(nullptr);
    }
    void Settings(bool withKey) {
        // The shell takes the first argument after its command string as $0, so the installer path
        // added to this command ends up in startedFile. printf %s writes it without a newline,
        // which allows an exact comparison.
        home->WriteSettings(std::string("[update]\nhost = 127.0.0.1\n") + (withKey ? "public_key = " + keyFile + "\n" : "") +
                            "install_command = /bin/sh -c 'printf %s \"$0\" > " + startedFile + "'\n");
    }
    // Replaces both the installer and its signature, which also undoes a 404 left by an earlier
    // case. The shape applies to the installer only; its body is overwritten, and the signature is
    // always served whole.
    void Offer(const std::string& served, const std::string& sig, Served shape = Served()) {
        shape.body = served;
        server.Put(std::string("/fw/Lumonest/") + kName, shape);
        Served s;
        s.body = sig;
        server.Put(std::string("/fw/Lumonest/") + kName + ".sig", s);
    }
    std::string Download() { return std::string(GetDownloadDir()); }

    std::unique_ptr<devtest::PrivateHome> home;
    std::string keyFile, startedFile, body;
    Signer signer;
    UpdateServer server;
};

// ---- the download without a window --------------------------------------------------

TEST(InstallerRules, PercentAndNames) {
    // A total of 0 means the size is unknown and a fixed total is used. The rows sit on the edge
    // of the first percent: 765460 * 100 = 76546000 is still below 76546048, while 765461 * 100 =
    // 76546100 is above it. Fractions are cut off, so 1023 of 1048576 gives 0.
    struct P {
        uint64_t received, total;
        int percent;
    } ps[] = {
        {0, 0, 0},           {76546048, 0, 100},   {83886080, 0, 100},  // never above 100
        {765460, 0, 0},      {765461, 0, 1},       {50, 100, 50},
        {150, 100, 100},     {1023, 1048576, 0},
    };
    for (const auto& p : ps) EXPECT_EQ(zuinstaller_percent(p.received, p.total), p.percent) << p.received;
    // The length limit lies between 86 and 87 characters. Both kinds of slash, the dot names and a
    // newline are refused, because the name becomes part of a path and of a request line; '|' is
    // allowed.
    struct N {
        std::string name;
        bool ok;
    } ns[] = {
        {kName, true}, {"", false}, {".", false}, {"..", false}, {"../x.msi", false}, {"a/b.msi", false},
        {"a\\b.msi", false}, {"x\n.msi", false}, {"x|y.msi", true}, {std::string(87, 'a'), false},
        {std::string(86, 'a'), true},
    };
    for (const auto& n : ns) EXPECT_EQ(zuinstaller_name_ok(n.name), n.ok) << n.name;
}

TEST_F(Update, AWholeVerifiedInstallerIsTheOnlyFileLeft) {
    std::vector<int> seen;
    InstallerOutcome o = zuinstaller_download(kName, Download(), nullptr, [&](int p) { seen.push_back(p); });
    ASSERT_EQ(o.failure, INSTALLER_OK) << o.detail;
    EXPECT_EQ(o.path, Download() + "/" + kName);
    EXPECT_EQ(devtest::ReadAll(o.path), body);
    EXPECT_TRUE(PartFiles(Download()).empty());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);  // against the Content-Length
    // Strictly rising, so the same percent is never reported twice and the progress never goes
    // back.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
    auto reqs = server.Requests();
    // Two requests in all, with the installer itself asked for second.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1], std::string("GET /fw/Lumonest/") + kName + " HTTP/1.0");
}

TEST_F(Update, ABadDownloadNeverReplacesTheUsersFile) {
    std::string user = Download() + "/" + kName;
    std::string tampered = body;
    // One flipped bit leaves the length as it was, so only the signature check can notice the
    // change.
    tampered[1000] ^= 1;
    Served noLength;
    noLength.sendLength = false;
    Served broken;
    broken.breakAfter = 5000;
    struct Case {
        const char* what;
        std::function<void()> arrange;
        InstallerFailure failure;
    } cases[] = {
        {"404", [&] { server.Put(std::string("/fw/Lumonest/") + kName, Served{404}); }, INSTALLER_HTTP_STATUS},
        {"tampered", [&] { Offer(tampered, signer.Sign(body)); }, INSTALLER_BAD_SIGNATURE},
        {"signed by another key", [&] { Signer other; Offer(body, other.Sign(body)); }, INSTALLER_BAD_SIGNATURE},
        {"no signature", [&] { Offer(body, ""); server.Put(std::string("/fw/Lumonest/") + kName + ".sig", Served{404}); },
         INSTALLER_NO_SIGNATURE},
        {"broken off", [&] { Offer(body, signer.Sign(body), broken); }, INSTALLER_INCOMPLETE},
        {"no key", [&] { Offer(body, signer.Sign(body)); Settings(false); }, INSTALLER_NO_KEY},
    };
    // The steps run in this order because "no key" takes the key out of the settings again:
    // Settings(true) has to come before arrange(). The user's file lies at the very path the
    // download would write to.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        devtest::WriteAll(user, "the user's own file");
        Settings(true);
        c.arrange();
        InstallerOutcome o = zuinstaller_download(kName, Download(), nullptr, {});
        EXPECT_EQ(o.failure, c.failure) << o.detail;
        EXPECT_TRUE(o.path.empty());
        EXPECT_EQ(devtest::ReadAll(user), "the user's own file");
        EXPECT_TRUE(PartFiles(Download()).empty());
    }
    // Without a Content-Length the percent runs against the fixed total.
    Settings(true);
    Offer(body, signer.Sign(body), noLength);
    std::vector<int> seen;
    InstallerOutcome o = zuinstaller_download(kName, Download(), nullptr, [&](int p) { seen.push_back(p); });
    EXPECT_EQ(o.failure, INSTALLER_OK) << o.detail;
    ASSERT_FALSE(seen.empty());
    // The body's 307217 bytes are below the 765461 at which the first percent begins, so the last
    // report expected here is 0; the list must still not be empty.
    EXPECT_EQ(seen.back(), zuinstaller_percent(body.size(), 0));
    // A hostile name is never asked for.
    size_t before = server.Requests().size();
    EXPECT_EQ(zuinstaller_download("../../evil.msi", Download(), nullptr, {}).failure, INSTALLER_BAD_NAME);
    // An unchanged count shows that the name is refused before the server is contacted, for the
    // signature as well.
    EXPECT_EQ(server.Requests().size(), before);
}

// ---- the dialog -------------------------------------------------------------------

struct OfferHost : SHostWnd {};

class UpdateDialog : public Update {
protected:
    // The base SetUp comes first, so the settings, the key and the offer are in place before the
    // application starts. VOSTREL_WORKDIR must be set and hold the uires folder.
    void SetUp() override {
        Update::SetUp();
        std::string uires = std::string(getenv("VOSTREL_WORKDIR")) + "/uires";
        t::StartApp(uires.c_str(), "en");
        ::SetLanguage(2);
        t::AddResource(L"LAYOUT", L"XML_TEST_OFFER", "<SOUI width='200' height='100'><root/></SOUI>");
    }
    // Runs the dialog with `drive`; message boxes are not expected.
    INT_PTR Run(const std::function<void(SHostDialog&)>& drive) {
        // A failed assertion inside `drive` returns early: the dialog is
        // ended then too, so a failure never leaves the test waiting.
        SetModalHook([&](SHostDialog& d) {
            drive(d);
            if (!d.IsEnded()) d.EndDialog(IDCANCEL);
        });
        INT_PTR r = RunCheckUpdateDlg(nullptr);
        SetModalHook(nullptr);
        // A closed dialog must no longer be registered with the window manager, or later download
        // reports would go to a window that is gone.
        EXPECT_EQ(CZuWndMgr::GetInstance()->GetCheckUpdateDlg(), nullptr);
        return r;
    }
    static std::wstring Text(SWindow* root, const wchar_t* name) {
        SWindow* w = root->FindChildByName(name);
        // A missing control gives a text that no test expects, so the comparison fails with a
        // readable message instead of a null pointer crash.
        return w ? std::wstring(w->GetWindowText(TRUE).GetString()) : L"<missing>";
    }
    static void Shot(SHostWnd* host, const char* name) {
        // Pictures are saved only when VT_SHOT_DIR is set; a normal run skips them.
        if (const char* d = getenv("VT_SHOT_DIR")) t::SavePng(host, (std::string(d) + "/" + name + ".png").c_str());
    }
};

TEST_F(UpdateDialog, OfferedOncePerCheckByTheFirstVisibleWindow) {
    auto login = t::ShowHost<OfferHost>(L"LAYOUT:XML_TEST_OFFER");
    auto main = t::ShowHost<OfferHost>(L"LAYOUT:XML_TEST_OFFER");
    login->ShowWindow(SW_HIDE);
    // A hidden window cannot claim the offer, and its attempt does not use up check 41: the
    // visible window still gets it below. The name is stored all the same.
    EXPECT_FALSE(CheckUpdateOfferClaim(login->GetHwnd(), kName, 41));
    EXPECT_EQ(std::wstring(g_newInstallerName), CharToCStringW(kName, 1).GetString());
    EXPECT_TRUE(CheckUpdateOfferClaim(main->GetHwnd(), kName, 41));
    EXPECT_FALSE(CheckUpdateOfferClaim(main->GetHwnd(), kName, 41)) << "once per check";
    login->ShowWindow(SW_SHOWNORMAL);
    // The new check number 42 opens the offer again, and now the login window is visible and asks
    // first.
    EXPECT_TRUE(CheckUpdateOfferClaim(login->GetHwnd(), kName, 42));
    EXPECT_FALSE(CheckUpdateOfferClaim(main->GetHwnd(), "", 42));
    EXPECT_TRUE(g_newInstallerName.IsEmpty()) << "the later window still keeps the name";
}

TEST_F(UpdateDialog, UpToDateOkEndsTheDialogAndNothingIsFetched) {
    // Called for the name it stores, which the dialog shows, and not for its result; no window is
    // involved.
    CheckUpdateOfferClaim(nullptr, "", 0);
    std::wstring info;
    INT_PTR r = Run([&](SHostDialog& d) {
        info = Text(&d, L"version_info");
        EXPECT_FALSE(d.FindChildByName(L"prog_test")->IsVisible(FALSE));
        Shot(&d, "update_latest");
        t::Click(d.FindChildByID(IDOK));
    });
    // IDOK shows that the click ended the dialog, since the fallback in Run() would have given
    // IDCANCEL.
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(info, std::wstring(L"Currently the latest version") + GetAppFileVersion().GetString());
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(UpdateDialog, UpgradeDownloadsChecksStartsTheInstallerAndEnds) {
    Served slow;
    slow.holdAfter = 100 * 1024;  // holds a third of the way, until released
    Offer(body, signer.Sign(body), slow);
    CheckUpdateOfferClaim(nullptr, kName, 0);
    Run([&](SHostDialog& d) {
        EXPECT_EQ(Text(&d, L"version_info"), std::wstring(L"Discover New Version") + CharToCStringW(kName, 1).GetString());
        EXPECT_EQ(Text(&d, L"btn_ok"), L"upgrade");
        Shot(&d, "update_offer");
        t::Click(d.FindChildByID(IDOK));
        EXPECT_EQ(Text(&d, L"version_info"), L"Downloading...");
        EXPECT_TRUE(d.FindChildByName(L"btn_ok")->IsDisabled(FALSE));
        auto* prog = d.FindChildByName2<SProgress>(L"prog_test");
        // Both conditions are needed: the server may have sent its first 102400 bytes before the
        // dialog has handled a progress report. The bar can then stand at 33 at most (102400 of
        // 307217) until the release.
        ASSERT_TRUE(t::PumpUntil([&] { return server.Holding() && prog->GetValue() > 0; }, 20000));
        EXPECT_LT(prog->GetValue(), 100);
        EXPECT_FALSE(zuinstaller_try_begin()) << "one installer download at a time";
        auto* dlg = CZuWndMgr::GetInstance()->GetCheckUpdateDlg();
        // A report of another download changes nothing.
        int before = prog->GetValue();
        // The ticket tells the dialog which download a report belongs to, and one above its own is
        // foreign. The message is sent and not posted, so it has been handled before the bar is
        // read again.
        dlg->SendMessageW(WM_USER + 23, reinterpret_cast<WPARAM>("77"), static_cast<LPARAM>(dlg->Ticket() + 1));
        EXPECT_EQ(prog->GetValue(), before);
        Shot(&d, "update_downloading");
        server.Release();
        ASSERT_TRUE(t::PumpUntil([&] { return g_exitCode.load() != -1; }, 20000));
        // The exit hook only records the code and returns, so the dialog is still open and has to
        // be ended here.
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(g_exitCode.load(), 1);
    std::string installer = Download() + "/" + kName;
    // The detached installer command writes its argument; the file can exist
    // before the text is in it.
    ASSERT_TRUE(t::PumpUntil([&] { return !devtest::ReadAll(startedFile).empty(); }, 10000));
    EXPECT_EQ(devtest::ReadAll(startedFile), installer) << "the very file checked, as one argument";
    EXPECT_EQ(devtest::ReadAll(installer), body);
}

TEST_F(UpdateDialog, AFailedCheckSaysWhyAndStartsNothing) {
    std::string tampered = body;
    tampered[0] ^= 0x55;
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const wchar_t* detail;
    } cases[] = {
        {"tampered", [&] { Offer(tampered, signer.Sign(body)); }, L"The installer's signature is not valid."},
        {"404", [&] { server.Put(std::string("/fw/Lumonest/") + kName, Served{404}); },
         L"The update server does not offer the installer."},
        {"no key", [&] { Offer(body, signer.Sign(body)); Settings(false); }, L"No key to check the installer is configured."},
    };
    // One claim serves all three runs, because the name stays stored when a dialog closes.
    CheckUpdateOfferClaim(nullptr, kName, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Settings(true);
        c.arrange();
        Run([&](SHostDialog& d) {
            t::Click(d.FindChildByID(IDOK));
            ASSERT_TRUE(t::PumpUntil([&] { return Text(&d, L"version_info") == L"The update failed."; }, 20000));
            EXPECT_EQ(Text(&d, L"update_detail"), c.detail);
            EXPECT_FALSE(d.FindChildByName(L"btn_ok")->IsDisabled(FALSE)) << "the user may try again";
            if (std::string(c.what) == "tampered") Shot(&d, "update_failed");
            d.EndDialog(IDCANCEL);
        });
        // Still the value from SetUp, so none of the failed downloads so far has ended the
        // program.
        EXPECT_EQ(g_exitCode.load(), -1);
        EXPECT_FALSE(fs::exists(startedFile));
        EXPECT_FALSE(fs::exists(Download() + "/" + kName));
    }
}

TEST_F(UpdateDialog, ClosingTheDialogCancelsItsDownloadAndLeavesNoFile) {
    Served slow;
    slow.holdAfter = 50 * 1024;
    Offer(body, signer.Sign(body), slow);
    CheckUpdateOfferClaim(nullptr, kName, 0);
    Run([&](SHostDialog& d) {
        t::Click(d.FindChildByID(IDOK));
        ASSERT_TRUE(t::PumpUntil([&] { return server.Holding(); }, 20000));
        t::Click(d.FindChildByID(IDCANCEL));
    });
    // The cancelled thread ends, removes its part file and frees the download.
    ASSERT_TRUE(t::PumpUntil(NoDownloadRuns, 10000));
    server.Release();
    EXPECT_TRUE(PartFiles(Download()).empty());
    EXPECT_FALSE(fs::exists(Download() + "/" + kName));
    EXPECT_EQ(g_exitCode.load(), -1);
}

TEST_F(UpdateDialog, AReopenedDialogTakesNoReportOfTheEarlierDownload) {
    Served slow;
    slow.holdAfter = 50 * 1024;
    Offer(body, signer.Sign(body), slow);
    CheckUpdateOfferClaim(nullptr, kName, 0);
    // The first dialog starts its download and is closed while it is held.
    Run([&](SHostDialog& d) {
        t::Click(d.FindChildByID(IDOK));
        ASSERT_TRUE(t::PumpUntil([&] { return server.Holding(); }, 20000));
        t::Click(d.FindChildByID(IDCANCEL));
    });
    std::wstring offer = std::wstring(L"Discover New Version") + CharToCStringW(kName, 1).GetString();
    std::wstring afterOldEnd, detail;
    Run([&](SHostDialog& d) {
        // The earlier thread ends now and reports to whichever dialog is
        // registered: this one, which must not take it.
        ASSERT_TRUE(t::PumpUntil(NoDownloadRuns, 10000));
        t::Pump();  // what its last report posted
        t::Pump();
        afterOldEnd = Text(&d, L"version_info");
        detail = Text(&d, L"update_detail");
        // Needed before the click: the server's only thread is still stuck in the first response
        // and could not accept the new download. As the release lasts, the second download is not
        // held.
        server.Release();
        t::Click(d.FindChildByID(IDOK));
        ASSERT_TRUE(t::PumpUntil([&] { return g_exitCode.load() != -1; }, 20000));
        d.EndDialog(IDCANCEL);
    });
    // Compared with the untouched offer text: a report taken from the cancelled download would
    // have replaced it or filled the detail line.
    EXPECT_EQ(afterOldEnd, offer);
    EXPECT_EQ(detail, L"");
    EXPECT_EQ(g_exitCode.load(), 1);
    ASSERT_TRUE(t::PumpUntil([&] { return fs::exists(startedFile); }, 10000));
    EXPECT_EQ(devtest::ReadAll(Download() + "/" + kName), body);
    EXPECT_TRUE(PartFiles(Download()).empty());
}

}  // namespace
