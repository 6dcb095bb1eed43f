// Listing, folder creation and deletion, the order of replies, and the
// failure texts.
#include "tests/worker/worker_fixture.h"

#include "client/dbx.h"
#include "model/WFText.h"
#include "worker/WFWorkerTexts.h"

#include <cstring>

namespace wftest {
namespace {

// The names in the order of the listing, unsorted, so a comparison with several names would also
// check their order.
QStringList names(const WFListing &r) {
    QStringList out;
    for (const WFEntry &e : r.entries)
        out << e.name();
    return out;
}

// Makes the files f0.txt to f(n-1).txt. The folder is created separately, so it exists even when n
// is 0.
void fillFolder(wfemu::Emulator &emu, const std::string &folder, int n) {
    emu.put_folder(folder);
    for (int i = 0; i < n; ++i)
        emu.put_file(folder + "/f" + std::to_string(i) + ".txt", "x");
}

using ListTest = WorkerTest;

// A count is sent at each full 500 while the listing runs. For 1200 items that makes 500 and 1000;
// the last 200 come with the result and get no count. A folder of 499 stays below the first step
// and sends none.
TEST_F(ListTest, CountsEvery500ItemsThenTheWholeFolder) {
    fillFolder(*m_emu, "/big", 1200);
    fillFolder(*m_emu, "/small", 499);
    signIn();
    m_worker->listPath(QStringLiteral("/big"));
    const auto r = waitEvent("workerDidList").as<WFListing>();
    ASSERT_FALSE(r.failure) << textOf(r.failure).toStdString();
    EXPECT_EQ(r.entries.size(), 1200);
    EXPECT_EQ(r.path, QStringLiteral("/big"));
    const auto counts = m_rec->named("workerListCount");
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0].value.toUInt(), 500u);
    EXPECT_EQ(counts[1].value.toUInt(), 1000u);
    EXPECT_EQ(m_rec->events.back().name, "workerDidList"); // the counts came first

    // The events of the first listing have to go: the wait would otherwise find its reply, and the
    // check for no counts would find its two.
    m_rec->events.clear();
    m_worker->listPath(QStringLiteral("/small"));
    EXPECT_EQ(waitEvent("workerDidList").as<WFListing>().entries.size(), 499);
    EXPECT_EQ(m_rec->count("workerListCount"), 0);
}

TEST_F(ListTest, EntriesKeepWhatTheServiceSent) {
    m_emu->put_folder("/Docs/Sub");
    m_emu->put_file("/Docs/Report.PDF", std::string(1500, 'a'));
    signIn();
    m_worker->listPath(QStringLiteral("/Docs"));
    const auto r = waitEvent("workerDidList").as<WFListing>();
    const WFEntryList entries = r.entries;
    ASSERT_EQ(entries.size(), 2);
    for (const WFEntry &e : entries) {
        // Looked up by the entry's own path, so the test does not depend on the order of the two
        // entries.
        const auto meta = m_emu->metadata(e.path().toStdString());
        ASSERT_TRUE(meta) << e.path().toStdString();
        EXPECT_EQ(e.isFolder(), meta->folder);
        EXPECT_EQ(e.name().toStdString(), meta->name);
        // Revision, size and times belong to files, so they are checked for the PDF alone and not
        // for the folder.
        if (!e.isFolder()) {
            EXPECT_EQ(e.rev().toStdString(), meta->rev);
            EXPECT_EQ(e.size(), 1500);
            EXPECT_EQ(e.sizeText(), WFSizeText(1500));
            EXPECT_TRUE(e.hasModified());
            // The file's own time is kept beside the service's.
            EXPECT_TRUE(e.hasClientModified());
        }
    }
}

TEST_F(ListTest, OnlyTheLatestOfThreeRequestsReplies) {
    m_emu->put_folder("/a");
    m_emu->put_folder("/b");
    m_emu->put_folder("/c");
    signIn();
    wfemu::Fault slow = wfemu::Fault::make("/2/files/list_folder", wfemu::FaultAction::delay);
    // The first listing is held for 500 ms, so that the other two are asked for while it is still
    // running.
    slow.ms = 500;
    m_emu->add_fault(slow);
    m_worker->listPath(QStringLiteral("/a"));
    m_worker->listPath(QStringLiteral("/b"));
    m_worker->listPath(QStringLiteral("/c"));
    // The number rises in listPath itself, on the calling thread, not when the worker gets to the
    // request. That is how the running listing of /a can learn that it has been overtaken.
    EXPECT_EQ(m_worker->listGeneration(), 3);
    const auto r = waitEvent("workerDidList").as<WFListing>();
    EXPECT_EQ(r.path, QStringLiteral("/c"));
    m_worker->createFolder(QStringLiteral("/marker")); // everything queued before it has run
    waitEvent("workerDidCreateFolder");
    EXPECT_EQ(m_rec->count("workerDidList"), 1);
}

TEST_F(ListTest, ListingOvertakenAfterItsResultWasPostedSendsNothing) {
    m_emu->put_folder("/a/inside");
    m_emu->put_folder("/b");
    signIn();
    m_worker->listPath(QStringLiteral("/a"));
    m_worker->createFolder(QStringLiteral("/marker"));
    // Without running the event loop: once the folder made after the
    // listing is there, the listing's result is on its way to this thread.
    ASSERT_TRUE(waitOffTheLoop([&] { return m_emu->exists("/marker"); }));
    // The result for /a is finished and waits in this thread's event queue. Asking for /b now
    // makes it out of date, so its generation has to be compared once more when it is delivered.
    m_worker->listPath(QStringLiteral("/b"));
    const auto r = waitEvent("workerDidList").as<WFListing>();
    EXPECT_EQ(r.path, QStringLiteral("/b"));
    m_worker->createFolder(QStringLiteral("/marker2"));
    // The second such event: the first belongs to /marker, whose reply arrived after the event
    // loop ran again.
    waitEvent("workerDidCreateFolder", 2);
    EXPECT_EQ(m_rec->count("workerDidList"), 1);
}

TEST_F(ListTest, OperationsRunOneAtATimeInQueueOrder) {
    m_emu->put_folder("/a");
    signIn();
    // The sign-in has left events of its own, and the order compared below must consist of the
    // three operations alone.
    m_rec->events.clear();
    wfemu::Fault slow = wfemu::Fault::make("/2/files/list_folder", wfemu::FaultAction::delay);
    slow.ms = 300;
    m_emu->add_fault(slow);
    m_worker->listPath(QStringLiteral("/a"));
    m_worker->createFolder(QStringLiteral("/a/new"));
    // An empty list sends nothing to the service but is still answered. It serves as the end mark
    // here: once its reply is in, the two operations before it are done.
    m_worker->deleteEntries({});
    waitEvent("workerDidDelete");
    std::vector<std::string> order;
    for (const auto &e : m_rec->events)
        order.push_back(e.name);
    EXPECT_EQ(order, (std::vector<std::string>{"workerDidList", "workerDidCreateFolder",
                                               "workerDidDelete"}));
    // The folder was created after the listing had answered.
    const auto log = m_emu->log();
    // The sign-in may have made calls as well, so just the last two are looked at. The delete of
    // nothing added none.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].path, "/2/files/list_folder");
    EXPECT_EQ(log.back().path, "/2/files/create_folder_v2");
}

TEST_F(ListTest, ListingOvertakenOnItsThirdPageSendsNothing) {
    fillFolder(*m_emu, "/big", 1200);
    m_emu->put_file("/other/one.txt", "1");
    signIn();
    wfemu::Fault slow =
        wfemu::Fault::make("/2/files/list_folder/continue", wfemu::FaultAction::delay);
    // The first page comes from list_folder, the second and third from the continue route, so its
    // second call is page three. The count of 1000 is sent after page two, and the listing then
    // hangs for 1500 ms while the newer one is asked for.
    slow.nth = 2;   // the third page
    slow.ms = 1500; // room for the main thread to ask for the newer listing
    m_emu->add_fault(slow);
    // The newer listing is asked for from inside the handler of the count, which ties it to the
    // moment when two pages are in and the third is open. Calling the worker from one of its own
    // events must therefore work.
    m_rec->onEvent = [this](const WorkerEvent &e) {
        if (e.name == "workerListCount" && e.value.toUInt() == 1000)
            m_worker->listPath(QStringLiteral("/other"));
    };
    m_worker->listPath(QStringLiteral("/big"));
    const auto r = waitEvent("workerDidList").as<WFListing>();
    EXPECT_EQ(r.path, QStringLiteral("/other"));
    EXPECT_EQ(names(r), QStringList{QStringLiteral("one.txt")});
    m_worker->createFolder(QStringLiteral("/marker"));
    waitEvent("workerDidCreateFolder");
    EXPECT_EQ(m_rec->count("workerDidList"), 1);
}

TEST_F(ListTest, SignedOutGivesTheDisconnectedTextAndThePath) {
    m_worker->listPath(QStringLiteral("/x"));
    const auto r = waitEvent("workerDidList").as<WFListing>();
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_AUTH);
    // A listing without a sign-in says that the program is disconnected, unlike the creation of a
    // folder, which gives the general text for the same code. The path comes back too, so that the
    // view knows which request failed.
    EXPECT_EQ(textOf(r.failure), WFText("status.disconnected"));
    EXPECT_EQ(r.path, QStringLiteral("/x"));
    EXPECT_TRUE(m_emu->log().empty());
}

TEST_F(ListTest, FailureCarriesTheCodeTextAndThePath) {
    signIn();
    m_worker->listPath(QStringLiteral("/missing"));
    const auto r = waitEvent("workerDidList").as<WFListing>();
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_CONFLICT);
    // The text is that of the code followed by the service's reason in brackets. Just the
    // beginning is compared, as the reason is worded by the service.
    EXPECT_TRUE(textOf(r.failure).startsWith(WFText("err.7") + QStringLiteral(" (")));
    EXPECT_EQ(r.path, QStringLiteral("/missing"));
}

TEST_F(ListTest, EndlessEmptyPagesGiveUpWithATranslatedReason) {
    signIn();
    // The star makes the fault cover both list_folder and its continue route, and -1 keeps it for
    // every call. The listing would go on for ever if the client did not stop by itself.
    wfemu::Fault empty =
        wfemu::Fault::make("/2/files/list_folder*", wfemu::FaultAction::empty_page);
    empty.count = -1;
    m_emu->add_fault(empty);
    m_worker->listPath(QString());
    const auto r = waitEvent("workerDidList").as<WFListing>();
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_BAD_RESPONSE);
    EXPECT_EQ(textOf(r.failure),
              WFText("err.10") +
                  QStringLiteral(" (the listing was given up after a long run of empty pages)"));
    EXPECT_TRUE(r.entries.isEmpty());
}

TEST_F(ListTest, LaterPageFailureDiscardsTheItemsSoFar) {
    fillFolder(*m_emu, "/big", 700);
    signIn();
    m_emu->add_fault(wfemu::Fault::http_status("/2/files/list_folder/continue", 503));
    wfemu::Fault down = wfemu::Fault::http_status("/2/files/list_folder/continue", 503);
    down.count = -1;
    m_emu->add_fault(down);
    m_worker->listPath(QStringLiteral("/big"));
    const auto r = waitEvent("workerDidList").as<WFListing>();
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_SERVER);
    // Part of a folder must not pass for the whole: the 500 items of the first page are thrown
    // away, although they had been counted and reported.
    EXPECT_TRUE(r.entries.isEmpty());
    EXPECT_EQ(r.path, QStringLiteral("/big"));
    EXPECT_EQ(m_rec->count("workerListCount"), 1); // the first page's 500 were counted
    EXPECT_FALSE(m_sleeps->waits().empty());       // retried with back-off first
}

using CreateTest = WorkerTest;

TEST_F(CreateTest, CreatesInNormalFormAndReportsTheName) {
    signIn();
    // The name is sent as "e" with the combining accent U+0301. The reply must have the single
    // character U+00E9, which the emulator stores as the UTF-8 bytes c3 a9 checked below.
    m_worker->createFolder(QStringLiteral("/Cafe\u0301"));
    const auto r = waitEvent("workerDidCreateFolder").as<WFFolderCreated>();
    EXPECT_EQ(r.entry.name(), QStringLiteral("Caf\u00e9"));
    // The new folder as a row would show it.
    EXPECT_TRUE(r.entry.isFolder());
    // Lower case throughout, the accented letter kept.
    EXPECT_EQ(r.entry.pathLower(), QStringLiteral("/caf\u00e9"));
    EXPECT_FALSE(r.entry.id().isEmpty());
    EXPECT_TRUE(m_emu->exists("/Caf\xc3\xa9"));
}

TEST_F(CreateTest, TakenNameIsExistsWithJustTheCodeText) {
    m_emu->put_folder("/Taken");
    signIn();
    m_worker->createFolder(QStringLiteral("/Taken"));
    const auto r = waitEvent("workerDidCreateFolder").as<WFFolderCreated>();
    // A code of its own for a taken name, not the general conflict that a missing path gives. The
    // code says everything, so no reason in brackets follows.
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_EXISTS);
    EXPECT_EQ(textOf(r.failure), WFText("err.14"));
}

TEST_F(CreateTest, SignedOutIsAuthWithTheCodeText) {
    // No sign-in comes first, so the operation fails with the authorisation code, and its text is
    // the one that belongs to the code.
    m_worker->createFolder(QStringLiteral("/x"));
    const auto r = waitEvent("workerDidCreateFolder").as<WFFolderCreated>();
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_AUTH);
    EXPECT_EQ(textOf(r.failure), WFText("err.5"));
}

// --- Delete ------------------------------------------------------------------

class DeleteTest : public WorkerTest {
protected:
    // Five files, listed through the worker so that they carry their revisions.
    WFEntryList five() {
        for (int i = 1; i <= 5; ++i)
            m_emu->put_file("/d/f" + std::to_string(i) + ".txt", "data");
        signIn();
        m_worker->listPath(QStringLiteral("/d"));
        WFEntryList entries = waitEvent("workerDidList").as<WFListing>().entries;
        // Sorted by name, ascending, so that the position in the list and the file agree: a fault
        // for the second delete hits f2.txt. The tests set their faults after this helper, which
        // keeps them away from the sign-in and the listing.
        WFSortEntries(entries, QStringLiteral("name"), true);
        // Leaves the list of events empty, so that progress() and the wait in run() see the events
        // of the delete alone.
        m_rec->events.clear();
        return entries;
    }
    // Without the second argument, so folders are not deleted. It waits for the first reply
    // recorded, which is why it is meant for one call after the events were cleared.
    WFDeleteResult run(const WFEntryList &entries) {
        m_worker->deleteEntries(entries);
        return waitEvent("workerDidDelete").as<WFDeleteResult>();
    }
    // The numbers reported, in their order. An item counts once it has been dealt with, also when
    // it failed: one deleted and one failed give 1, 2.
    std::vector<unsigned> progress() const {
        std::vector<unsigned> out;
        for (const auto &e : m_rec->named("workerDeleteProgress"))
            out.push_back(e.value.toUInt());
        return out;
    }
};

// The form of a line in the list of failures: the item's name, a colon, the reason.
QString line(const char *name, const QString &text) {
    return QStringLiteral("%1: %2").arg(QString::fromUtf8(name), text);
}

TEST_F(DeleteTest, AllDeleted) {
    const WFDeleteResult r = run(five());
    EXPECT_EQ(r.done, 5);
    EXPECT_TRUE(r.failures.isEmpty());
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(progress(), (std::vector<unsigned>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(m_emu->list("/d").empty());
}

TEST_F(DeleteTest, NoNetworkAtTheSecondStopsWithTheRemainingLine) {
    const WFEntryList entries = five();
    wfemu::Fault drop = wfemu::Fault::make("/2/files/delete_v2", wfemu::FaultAction::drop_before);
    drop.nth = 2;
    drop.count = -1; // libcurl's own resend on a fresh connection is dropped too
    m_emu->add_fault(drop);
    const WFDeleteResult r = run(entries);
    // f1.txt is deleted, f2.txt gets no connection, and the rest is not tried: 5 - 1 - 1 = 3
    // remain. Without a network each further item would fail in the same way, so one line stands
    // for all three.
    EXPECT_EQ(r.done, 1);
    const QStringList failures = r.failures;
    ASSERT_EQ(failures.size(), 2);
    EXPECT_TRUE(failures[0].startsWith(QStringLiteral("f2.txt: ") + WFText("err.1")));
    EXPECT_EQ(failures[1], WFCountText(QStringLiteral("delete.remaining"), 3));
    EXPECT_FALSE(r.cancelled);
    EXPECT_FALSE(r.refused);
    EXPECT_EQ(progress(), (std::vector<unsigned>{1, 2}));
}

TEST_F(DeleteTest, UnconfirmedOutcomeStops) {
    const WFEntryList entries = five();
    // The delete and the follow-up lookup both go unanswered.
    for (const char *route : {"/2/files/delete_v2", "/2/files/get_metadata"}) {
        wfemu::Fault drop = wfemu::Fault::make(route, wfemu::FaultAction::drop_before);
        drop.count = -1;
        m_emu->add_fault(drop);
    }
    const WFDeleteResult r = run(entries);
    // Without an answer to the delete and to the lookup nobody knows whether f1.txt is gone. It
    // counts as neither deleted nor refused but as unknown, and the other four are left alone.
    EXPECT_EQ(r.done, 0);
    EXPECT_EQ(r.failures, (QStringList{line("f1.txt", WFText("delete.unknown")),
                                       WFCountText(QStringLiteral("delete.remaining"), 4)}));
    EXPECT_EQ(progress(), std::vector<unsigned>{1});
}

TEST_F(DeleteTest, CancelBeforeTheThirdWithNoFailure) {
    const WFEntryList entries = five();
    // The second delete is carried out but its answer is lost (libcurl's own
    // resend too), so a lookup settles it; the lookup's first answer is a
    // server error, and the cancel comes in the wait before it is sent
    // again: on the worker's thread, after the first item's progress and
    // before the third item is looked at, whatever the threads' timing.
    wfemu::Fault lost = wfemu::Fault::make("/2/files/delete_v2", wfemu::FaultAction::drop_response);
    lost.nth = 2;
    lost.count = -1;
    m_emu->add_fault(lost);
    m_emu->add_fault(wfemu::Fault::http_status("/2/files/get_metadata", 500));
    // Runs on the worker's thread in the wait before the lookup is repeated. The cancel does not
    // break off the item in hand: the lookup is still sent and finds f2.txt gone, so done becomes
    // 2 and f3.txt is not started.
    m_sleeps->on_sleep = [this](double) { m_worker->cancelDelete(); };
    const WFDeleteResult r = run(entries);
    // Taken away again so that no later wait cancels anything; the function holds a pointer to
    // this test.
    m_sleeps->on_sleep = nullptr;
    EXPECT_EQ(r.done, 2);
    // A cancel is no failure: the three files left get no line about what remains, and just the
    // flag tells that the delete ended early.
    EXPECT_TRUE(r.failures.isEmpty());
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(progress(), (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(m_emu->list("/d").size(), 3u);
    EXPECT_EQ(m_sleeps->waits().size(), 1u);
}

TEST_F(DeleteTest, ChangedFileIsListedAndTheNextIsTried) {
    const WFEntryList entries = five();
    // The file gets a new revision while the entry keeps the old one, so the service refuses to
    // delete it. This concerns one file only, unlike a lost network, so the other four are still
    // tried: 4 done, 1 line.
    m_emu->put_file("/d/f1.txt", "changed since the listing");
    const WFDeleteResult r = run(entries);
    EXPECT_EQ(r.done, 4);
    EXPECT_EQ(r.failures, QStringList{line("f1.txt", WFText("delete.changed"))});
    EXPECT_TRUE(m_emu->exists("/d/f1.txt"));
}

TEST_F(DeleteTest, RefusedCredentialsAtTheFirstFile) {
    const WFEntryList entries = five();
    // After the listing, so that the entries are real ones and the first delete is the first call
    // to be turned away. The rest would be refused as well, so the run stops at once with four
    // remaining.
    m_emu->revoke_all();
    const WFDeleteResult r = run(entries);
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(r.done, 0);
    const QStringList failures = r.failures;
    ASSERT_EQ(failures.size(), 2);
    EXPECT_TRUE(failures[0].startsWith(QStringLiteral("f1.txt: ") + WFText("err.5")));
    EXPECT_EQ(failures[1], WFCountText(QStringLiteral("delete.remaining"), 4));
    EXPECT_EQ(progress(), std::vector<unsigned>{1});
}

TEST_F(DeleteTest, FolderEntryFailsWithoutARequest) {
    m_emu->put_folder("/dir");
    m_emu->put_file("/f.txt", "x");
    signIn();
    m_worker->listPath(QString());
    WFEntryList entries = waitEvent("workerDidList").as<WFListing>().entries;
    // With the folder first, the file after it shows that the run goes on past the folder. The
    // single delete call in the log is the file's; the folder is refused without asking the
    // service.
    WFSortEntries(entries, QStringLiteral("name"), true); // the folder first
    m_emu->clear_log();
    const WFDeleteResult r = run(entries);
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(r.failures, QStringList{line("dir", WFText("err.17"))});
    EXPECT_EQ(m_emu->log_for("/2/files/delete_v2").size(), 1u);
}

TEST_F(DeleteTest, EarlierCancelIsClearedByTheNextDelete) {
    const WFEntryList entries = five();
    // Cancelled while no delete is running, which leaves the flag set. Starting the next delete
    // must reset it, or that one would end before its first file.
    m_worker->cancelDelete();
    EXPECT_EQ(m_worker->deleteCancel(), 1);
    const WFDeleteResult r = run(entries);
    EXPECT_EQ(r.done, 5);
}

// --- Texts -------------------------------------------------------------------

TEST(WorkerTexts, ErrorTextAddsTheTranslatedDetail) {
    // Zeroed, so the message is empty. An empty message and no response at all both give the text
    // of the code alone, without empty brackets.
    dbx_resp resp{};
    EXPECT_EQ(WFErrorText(DBX_ERR_EXISTS, nullptr), WFText("err.14"));
    EXPECT_EQ(WFErrorText(DBX_ERR_EXISTS, &resp), WFText("err.14"));
    // The part before the colon is one of the client's own messages and is translated. What
    // follows comes from the system and is kept as it is.
    std::strcpy(resp.message, "一時ファイルを作れません: No space left on device");
    EXPECT_EQ(WFErrorText(DBX_ERR_EXISTS, &resp), WFText("err.14") + QStringLiteral(" (") +
                                                      WFText("一時ファイルを作れません") +
                                                      QStringLiteral(": No space left on device)"));
    // The service's own reason has no translation and is added unchanged.
    std::strcpy(resp.message, "path/not_found/..");
    EXPECT_EQ(WFErrorText(DBX_ERR_CONFLICT, &resp),
              WFText("err.7") + QStringLiteral(" (path/not_found/..)"));
    // The bytes ff and fe do not occur in UTF-8. A message that cannot be decoded is left out
    // altogether, so that no broken characters are shown.
    std::strcpy(resp.message, "bad \xff\xfe bytes");
    EXPECT_EQ(WFErrorText(DBX_ERR_EXISTS, &resp), WFText("err.14"));
    EXPECT_EQ(WFKeychainErrorText(-25308), WFText("keychain.error").arg(-25308));
    // The typed failure carries the same text.
    const WFFailure typed = WFFailure::of(DBX_ERR_EXISTS, &resp);
    EXPECT_EQ(typed.code, DBX_ERR_EXISTS);
    EXPECT_EQ(typed.text, WFErrorText(DBX_ERR_EXISTS, &resp));
}

} // namespace
} // namespace wftest
