// The browsing operations of the worker: rename (also of the case only),
// move and copy with taken names, deleting folder trees, search, the account,
// and the credentials it publishes.
#include "tests/worker/worker_fixture.h"

#include "client/dbx.h"
#include "client/dbx_internal.h"
#include "client/dbx_list.h"
#include "model/WFText.h"
#include "worker/WFCredentials.h"
#include "worker/WFRenameJournal.h"
#include "worker/WFWorkerTexts.h"

#include <algorithm>

namespace wftest {
namespace {

using wfemu::Fault;

// Decodes the literal as UTF-8, so that "café.txt" becomes the same QString on every platform and
// can be compared with the names in the replies.
QString q(const char *s) {
    return QString::fromUtf8(s);
}

// A canned answer with status 200 and the given JSON body. With it a test decides page by page
// what the worker reads, such as the same match on two pages. How often it applies is left at the
// defaults of Fault::make.
Fault respond200(const std::string &route, const std::string &body) {
    Fault f = Fault::make(route, wfemu::FaultAction::respond);
    f.status = 200;
    f.body = body;
    return f;
}

// The names of a folder as the emulator stores them.
std::vector<std::string> storedNames(wfemu::Emulator &emu, const std::string &folder) {
    std::vector<std::string> out;
    for (const auto &m : emu.list(folder))
        out.push_back(m.name);
    // Sorted by byte value, so capitals come before small letters: "B.txt" before "a.txt",
    // "REPORT.TXT" before "report (1).txt". The expected lists in the tests have to be written in
    // that order.
    std::sort(out.begin(), out.end());
    return out;
}

class RenameTest : public WorkerTest {
protected:
    WFRenameResult rename(const char *path, const QString &name) {
        // The replies so far are counted before the request, and the wait is for one more. A test
        // that renames several times thus gets the answer to this call: with one reply recorded, n
        // is 1 and the wait is for the second.
        const int n = m_rec->count("workerDidRename");
        m_worker->renameEntry(q(path), name);
        return waitEvent("workerDidRename", n + 1).as<WFRenameResult>();
    }
};

TEST_F(RenameTest, RenamesInFormCAndReportsTheNewPlace) {
    m_emu->put_file("/Docs/a.txt", "a");
    signIn();
    // The new name is spelled with a plain "e" followed by the combining accent U+0301. Both the
    // reply and the stored name must have the single character é instead, or the same visible name
    // could exist in two spellings.
    const WFRenameResult r =
        rename("/Docs/a.txt", q("caf") + QChar(u'e') + QChar(0x0301) + q(".txt"));
    ASSERT_FALSE(r.failure) << textOf(r.failure).toStdString();
    EXPECT_EQ(r.from, q("/Docs/a.txt"));
    EXPECT_EQ(r.entry.name(), q("café.txt"));
    EXPECT_EQ(r.entry.path(), q("/Docs/café.txt"));
    EXPECT_FALSE(r.entry.isFolder());
    EXPECT_TRUE(r.warning.isEmpty());
    EXPECT_EQ(storedNames(*m_emu, "/Docs"), std::vector<std::string>{"café.txt"});
}

TEST_F(RenameTest, ACaseOnlyRenameGoesThroughATemporaryName) {
    m_emu->put_folder("/Docs/report");
    m_emu->put_file("/Docs/report/inside.txt", "i");
    signIn();
    // The two names differ only in the case of the first letter. The item is a folder with a file
    // in it, so the test also shows that the content comes along through both moves.
    const WFRenameResult r = rename("/Docs/report", q("Report"));
    ASSERT_FALSE(r.failure) << textOf(r.failure).toStdString();
    EXPECT_EQ(r.entry.name(), q("Report"));
    EXPECT_EQ(r.entry.path(), q("/Docs/Report"));
    EXPECT_TRUE(r.entry.isFolder());
    EXPECT_TRUE(r.warning.isEmpty());
    EXPECT_EQ(storedNames(*m_emu, "/Docs"), std::vector<std::string>{"Report"});
    EXPECT_TRUE(m_emu->exists("/Docs/Report/inside.txt"));
    // The log holds the calls in the order they came: first the move to a hidden name beginning
    // with ".wfrename-", then the move from there to the name wanted. A third call would mean that
    // something was undone.
    const auto moves = m_emu->log_for("/2/files/move_v2");
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_NE(moves[0].arg.find("\"to_path\":\"/Docs/.wfrename-"), std::string::npos);
    EXPECT_NE(moves[1].arg.find("\"to_path\":\"/Docs/Report\""), std::string::npos);
}

TEST_F(RenameTest, ACaseOnlyRenameThatFailsHalfWayIsUndoneOrSaysWhereTheItemIs) {
    struct Case {
        const char *label;
        int failing;      // move calls answered 500 from the second on
        // Null where the item is left under its temporary name: the end of that name is not known
        // beforehand, so only its beginning is checked.
        const char *left; // name the item has afterwards
        bool warning;
    };
    // The moves of one rename are numbered 1 to temporary, 2 to the new name, 3 back to the old
    // name. With one failing call, move 2 gets the 500 and move 3 restores "report.txt". With two,
    // move 3 fails as well and the item stays under the temporary name.
    const Case cases[] = {
        {"second step fails, undone", 1, "report.txt", false},
        {"second step and undo fail", 2, nullptr, true},
    };
    signIn();
    for (const Case &c : cases) {
        // What the case before left behind has to go, under whatever name it ended, or the check
        // for exactly one item would fail.
        for (const auto &m : m_emu->list("/Docs"))
            m_emu->remove(m.path_display);
        m_emu->put_file("/Docs/report.txt", "r");
        m_emu->clear_faults();
        Fault f = Fault::http_status("/2/files/move_v2", 500);
        // The first move gets through and the fault starts with the second. The cases count on a
        // move answered 500 not being sent again: a repeat would use up the single failure and the
        // rename would succeed.
        f.nth = 2;
        f.count = c.failing;
        m_emu->add_fault(f);
        const WFRenameResult r = rename("/Docs/report.txt", q("Report.txt"));
        EXPECT_EQ(codeOf(r.failure), DBX_ERR_SERVER) << c.label;
        const auto names = storedNames(*m_emu, "/Docs");
        ASSERT_EQ(names.size(), 1u) << c.label;
        if (c.left) {
            EXPECT_EQ(names[0], c.left) << c.label;
            EXPECT_TRUE(r.warning.isEmpty()) << c.label;
        } else {
            // rfind with position 0 can match only at the very start, so this asks whether the
            // name begins with the prefix.
            EXPECT_EQ(names[0].rfind(".wfrename-", 0), 0u) << c.label;
            // Although the rename failed, the entry gives the place where the item really is, and
            // the warning names it to the user. Without them nobody would know where the item
            // went.
            EXPECT_EQ(r.entry.path().toStdString(), "/Docs/" + names[0]);
            EXPECT_EQ(r.warning, WFText("rename.leftat").arg(QString::fromStdString(names[0])));
        }
    }
}

// Renames whose worker stops while they run: a short grace, so that a
// stalled move is aborted soon.
class StoppedRenameTest : public RenameTest {
protected:
    WFWorkerOptions workerOptions() const override {
        WFWorkerOptions o = RenameTest::workerOptions();
        o.renameGraceMs = 200;
        return o;
    }
    // Reads the records afresh from the test's directory, through a journal object of its own. It
    // therefore sees what was written to disk, which is what the next run of the program would
    // find, and works after the worker has stopped.
    QList<WFRenameRecord> journaled() const {
        return WFRenameJournal(QString::fromStdString(m_tmp.path())).records();
    }
    // Starts the rename of /Docs/report.txt to Report.txt and stops the
    // worker once the emulator has `moves` moves of it.
    void renameAndStop(size_t moves) {
        // The emulator's log shows that a move has arrived, not that it was answered, so the
        // worker is stopped with that move still open. Moves are counted since the log was last
        // cleared. A failed ASSERT here leaves just this helper; the calling test goes on.
        m_worker->renameEntry(q("/Docs/report.txt"), q("Report.txt"));
        ASSERT_TRUE(
            waitOffTheLoop([&] { return m_emu->log_for("/2/files/move_v2").size() >= moves; }));
        m_worker->stopAndJoin();
    }
    // The next run of the program: a new worker signs in, then lists /Docs.
    WFEntryList signInAgainAndList() {
        // The order matters. The old worker is destroyed first, then the events it left for this
        // thread are run, and only then does a new worker report to the same recorder. A late
        // event of the old one could otherwise pass for an answer to the new one.
        m_worker.reset();
        QCoreApplication::processEvents();
        m_worker = std::make_unique<WFWorker>(m_rec.get(), m_rec.get(), workerOptions());
        signIn();
        // Counted after the sign-in, since the recorder still holds the listings of earlier runs.
        const int n = m_rec->count("workerDidList");
        m_worker->listPath(q("/Docs"));
        return waitEvent("workerDidList", n + 1).as<WFListing>().entries;
    }
};

TEST_F(StoppedRenameTest, StopBetweenTheMovesLetsTheSecondFinish) {
    m_emu->put_file("/Docs/report.txt", "r");
    // The second move is carried out at once, its answer comes late.
    Fault slow = Fault::make("/2/files/move_v2", wfemu::FaultAction::delay);
    // Move 2 is answered after 1500 ms. The class's usual grace of 200 ms would end before that,
    // so this test needs the 10000 ms set below: stopAndJoin then waits for the answer instead of
    // aborting the move.
    slow.nth = 2;
    slow.ms = 1500;
    m_emu->add_fault(slow);
    WFWorkerOptions o = workerOptions();
    o.renameGraceMs = 10000;
    // The options are handed over when a worker is made, so the longer grace needs a new worker.
    // The old one is destroyed before its successor is built.
    m_worker.reset();
    m_worker = std::make_unique<WFWorker>(m_rec.get(), m_rec.get(), o);
    signIn();
    renameAndStop(2);
    // It was let finish: the item has its name and nothing is left to do.
    EXPECT_EQ(storedNames(*m_emu, "/Docs"), std::vector<std::string>{"Report.txt"});
    EXPECT_TRUE(journaled().isEmpty());
    EXPECT_EQ(m_emu->log_for("/2/files/move_v2").size(), 2u); // no move back
}

TEST_F(StoppedRenameTest, AStoppedRenameIsFinishedAfterTheNextSignIn) {
    struct Case {
        const char *label;
        // It is also the number of moves to wait for before the stop. With 2 the item already has
        // its temporary name; with 1 it still has its old one.
        size_t stallAt;        // the move that hangs: 1 the first, 2 the second
        const char *takenName; // made meanwhile, or null
        std::vector<std::string> after;
    };
    // What the next sign-in makes of the record: an item under its temporary name gets the new
    // name. If that was taken meanwhile, it goes back to a numbered form of its old name, "report
    // (1).txt", because "REPORT.TXT" occupies "report.txt" too. If the first move was never
    // carried out, the item stays "report.txt" and the rename is not tried again.
    const Case cases[] = {
        {"stopped between the moves", 2, nullptr, {"Report.txt"}},
        {"stopped between the moves, the name taken meanwhile",
         2,
         "/Docs/REPORT.TXT",
         {"REPORT.TXT", "report (1).txt"}},
        {"stopped before the first move was carried out", 1, nullptr, {"report.txt"}},
    };
    for (const Case &c : cases) {
        for (const auto &m : m_emu->list("/Docs"))
            m_emu->remove(m.path_display);
        m_emu->put_file("/Docs/report.txt", "r");
        m_emu->clear_faults();
        // Each case begins with a running, signed-in worker, as the one of the case before was
        // stopped. The faults are cleared before this, so that nothing disturbs the sign-in and
        // the listing.
        signInAgainAndList();
        // Without this the moves of the case before would still be in the log, and renameAndStop
        // would see enough of them at once and stop the worker too early.
        m_emu->clear_log();
        Fault hang = Fault::make("/2/files/move_v2", wfemu::FaultAction::stall);
        hang.nth = int(c.stallAt);
        m_emu->add_fault(hang);
        renameAndStop(c.stallAt);
        // Journaled before the first move, kept while the item may be under
        // its temporary name.
        const QList<WFRenameRecord> left = journaled();
        // Exactly one record, with the old path, the new path and the temporary one. The next
        // sign-in needs all three: where to look for the item, what to call it and where to put it
        // back.
        ASSERT_EQ(left.size(), 1) << c.label;
        EXPECT_EQ(left[0].from, q("/Docs/report.txt")) << c.label;
        EXPECT_EQ(left[0].to, q("/Docs/Report.txt")) << c.label;
        EXPECT_TRUE(left[0].temporary.startsWith(q("/Docs/.wfrename-"))) << c.label;
        // The stall has to go before the next sign-in, whose own moves would otherwise be open to
        // it.
        m_emu->clear_faults();
        if (c.takenName)
            m_emu->put_file(c.takenName, "someone else's");
        // The listing after the sign-in shows the item under a real name.
        QStringList listed;
        // The listing is asked for right after the sign-in, and operations run in their order. A
        // temporary name in it would mean that the journal was worked off too late.
        for (const WFEntry &e : signInAgainAndList())
            listed << e.name();
        listed.sort();
        QStringList want;
        for (const std::string &n : c.after)
            want << QString::fromStdString(n);
        EXPECT_EQ(listed, want) << c.label;
        EXPECT_EQ(storedNames(*m_emu, "/Docs"), c.after) << c.label;
        // Once the item has a real name the record is gone, also where the rename was given up. A
        // record left over would be tried again at each sign-in.
        EXPECT_TRUE(journaled().isEmpty()) << c.label;
    }
}

TEST_F(StoppedRenameTest, AJournaledRenameThatCannotBeFinishedNowIsKept) {
    m_emu->put_file("/Docs/report.txt", "r");
    signIn();
    Fault hang = Fault::make("/2/files/move_v2", wfemu::FaultAction::stall);
    hang.nth = 2;
    m_emu->add_fault(hang);
    renameAndStop(2);
    ASSERT_EQ(journaled().size(), 1);
    // The service refuses the next try; the entry waits for another sign-in.
    m_emu->clear_faults();
    Fault refused = Fault::http_status("/2/files/move_v2", 403);
    // A count of -1 keeps the fault for every further call, so no repeat can get through during
    // this sign-in.
    refused.count = -1;
    m_emu->add_fault(refused);
    signInAgainAndList();
    // Still one record: the refused try neither removed it nor added a second. It is the only
    // trace of where the item is, so it may go only after a move has worked.
    EXPECT_EQ(journaled().size(), 1);
    m_emu->clear_faults();
    signInAgainAndList();
    EXPECT_TRUE(journaled().isEmpty());
    EXPECT_EQ(storedNames(*m_emu, "/Docs"), std::vector<std::string>{"Report.txt"});
}

TEST_F(RenameTest, ATakenNameAndBadNames) {
    m_emu->put_file("/Docs/a.txt", "a");
    m_emu->put_file("/Docs/B.txt", "b");
    signIn();
    // "b.txt" is taken by "B.txt", since the service does not tell names apart by case. This is no
    // rename of the case only, because the item itself is called "a.txt", so the answer is that
    // the name exists.
    WFRenameResult r = rename("/Docs/a.txt", q("b.txt"));
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_EXISTS);
    EXPECT_EQ(textOf(r.failure), WFErrorText(DBX_ERR_EXISTS, nullptr));
    EXPECT_EQ(r.from, q("/Docs/a.txt"));
    // The rename to the taken name belongs to the log so far. Cleared here, the check for no moves
    // below covers just the bad names and the unchanged name, which are settled without asking the
    // service.
    m_emu->clear_log();
    for (const QString &bad : {QString(), q("x/y"), q(".."), q(".")}) {
        r = rename("/Docs/a.txt", bad);
        EXPECT_EQ(codeOf(r.failure), DBX_ERR_BAD_REQUEST) << bad.toStdString();
        EXPECT_EQ(textOf(r.failure), WFText("rename.badname"));
    }
    r = rename("/Docs/a.txt", q("a.txt")); // the same name: nothing to do
    EXPECT_FALSE(r.failure);
    EXPECT_EQ(r.from, q("/Docs/a.txt"));
    // No failure together with an empty entry means that nothing was moved. Code that handles the
    // reply has to check for this before it uses the entry as the new place.
    EXPECT_TRUE(r.entry.name().isEmpty());
    EXPECT_TRUE(m_emu->log_for("/2/files/move_v2").empty());
    EXPECT_EQ(storedNames(*m_emu, "/Docs"), (std::vector<std::string>{"B.txt", "a.txt"}));
}

class RelocateTest : public WorkerTest {
protected:
    // The two flags are easily swapped: copy comes first, then autorename. A plain move is false,
    // false; Keep Both on a move is false, true; a copy is true, false. The count taken before the
    // request makes a second call in one test wait for its own answer.
    WFRelocationResult relocate(const char *path, const char *folder, bool copy, bool autorename) {
        const int n = m_rec->count("workerDidRelocate");
        m_worker->relocateEntry(q(path), q(folder), copy, autorename);
        return waitEvent("workerDidRelocate", n + 1).as<WFRelocationResult>();
    }
};

TEST_F(RelocateTest, ATakenNameIsAskedAboutThenKeptBoth) {
    m_emu->put_file("/in/x.txt", "new");
    m_emu->put_file("/out/x.txt", "old");
    signIn();
    WFRelocationResult r = relocate("/in/x.txt", "/out", false, false);
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_EXISTS);
    EXPECT_EQ(textOf(r.failure), WFErrorText(DBX_ERR_EXISTS, nullptr));
    // The full path of the item in the way, made of the target folder and the name of the item
    // moved, so that the question to the user can name it.
    EXPECT_EQ(r.takenPath, q("/out/x.txt"));
    EXPECT_TRUE(m_emu->exists("/in/x.txt"));
    // Keep Both: the same item again with the service choosing the name.
    r = relocate("/in/x.txt", "/out/", false, true);
    ASSERT_FALSE(r.failure) << textOf(r.failure).toStdString();
    // The target was given as "/out/" this time. The slash at its end must not be doubled in the
    // new path. The contents checked below show that the old file kept its name and the moved one
    // got the number.
    EXPECT_EQ(r.entry.name(), q("x (1).txt"));
    EXPECT_EQ(r.entry.path(), q("/out/x (1).txt"));
    EXPECT_FALSE(m_emu->exists("/in/x.txt"));
    EXPECT_EQ(*m_emu->read_file("/out/x.txt"), "old");
    EXPECT_EQ(*m_emu->read_file("/out/x (1).txt"), "new");
}

TEST_F(RelocateTest, CopiesOnTheServiceAndRefusesAFolderIntoItself) {
    m_emu->put_file("/A/inner/f.txt", "f");
    signIn();
    WFRelocationResult r = relocate("/A", "/B", true, false);
    ASSERT_FALSE(r.failure) << textOf(r.failure).toStdString();
    EXPECT_TRUE(r.entry.isFolder());
    // The folder given is the one to put the item into, so "/A" copied to "/B" becomes "/B/A".
    // "/B" did not exist before.
    EXPECT_EQ(r.entry.path(), q("/B/A"));
    EXPECT_TRUE(m_emu->exists("/A/inner/f.txt"));
    EXPECT_TRUE(m_emu->exists("/B/A/inner/f.txt"));
    EXPECT_TRUE(m_emu->log_for("/2/files/download").empty()); // nothing came through here

    r = relocate("/A", "/A/inner", false, false);
    // A conflict, not a taken name: another name would not help here, so the user must get the
    // reason and not the Keep Both question.
    EXPECT_EQ(codeOf(r.failure), DBX_ERR_CONFLICT);
    EXPECT_TRUE(textOf(r.failure).contains(q("a folder cannot be moved into itself")))
        << textOf(r.failure).toStdString();
    EXPECT_TRUE(m_emu->exists("/A/inner/f.txt"));
}

TEST_F(RelocateTest, AMoveIntoItsOwnFolderAsksNothing) {
    m_emu->put_file("/Docs/a.txt", "a");
    signIn();
    m_emu->clear_log();
    // The folder is written "/docs" while the item lies in "/Docs". The comparison has to ignore
    // case, or the item would be moved onto itself and the service would call its name taken.
    const WFRelocationResult r = relocate("/Docs/a.txt", "/docs", false, false);
    EXPECT_FALSE(r.failure);
    EXPECT_EQ(r.from, q("/Docs/a.txt"));
    EXPECT_TRUE(r.entry.name().isEmpty()); // nothing moved: no new place
    EXPECT_TRUE(m_emu->log_for("/2/files/move_v2").empty());
}

class DeleteTreeTest : public WorkerTest {};

TEST_F(DeleteTreeTest, FoldersGoWithTheirContentWhenAsked) {
    m_emu->put_file("/t/dir/sub/deep.txt", "d");
    m_emu->put_file("/t/dir/a.txt", "a");
    m_emu->put_file("/t/f.txt", "f");
    signIn();
    m_worker->listPath(q("/t"));
    WFEntryList entries = waitEvent("workerDidList").as<WFListing>().entries;
    ASSERT_EQ(entries.size(), 2);
    // Written anew after the listing, so the entry in hand carries an old revision and the delete
    // of this file has to be refused.
    m_emu->put_file("/t/f.txt", "changed since the listing");
    // The second argument allows folders with everything in them. Without it a folder entry fails
    // before any request is made.
    m_worker->deleteEntries(entries, true);
    const auto r = waitEvent("workerDidDelete").as<WFDeleteResult>();
    // Of two entries one was deleted, the folder. It counts in done and again in doneFolders,
    // which is a part of done and must not be added to it.
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(r.doneFolders, 1);
    // The entries deleted come back, so that their rows can go.
    ASSERT_EQ(r.deleted.size(), 1);
    EXPECT_EQ(r.deleted[0].path(), q("/t/dir"));
    // The file keeps its revision guard.
    EXPECT_EQ(r.failures, QStringList{q("f.txt: ") + WFText("delete.changed")});
    EXPECT_FALSE(m_emu->exists("/t/dir"));
    EXPECT_FALSE(m_emu->exists("/t/dir/sub/deep.txt"));
    EXPECT_TRUE(m_emu->exists("/t/f.txt"));
    // A folder is deleted without a revision, since only files have one. The guard that saved
    // f.txt therefore does not exist for what lies inside a folder.
    for (const auto &call : m_emu->log_for("/2/files/delete_v2")) {
        if (call.arg.find("/t/dir") != std::string::npos) {
            EXPECT_EQ(call.arg.find("parent_rev"), std::string::npos);
        }
    }
}

class SearchTest : public WorkerTest {};

TEST_F(SearchTest, RepliesTheMatchesWithTheirFullPathsOnce) {
    m_emu->put_file("/Work/plan.txt", "p");
    m_emu->put_file("/Home/Plans/plan b.txt", "b");
    m_emu->put_file("/Home/other.txt", "o");
    signIn();
    m_worker->search(q("plan"), QString());
    const auto r = waitEvent("workerDidSearch").as<WFSearchResult>();
    ASSERT_FALSE(r.failure) << textOf(r.failure).toStdString();
    EXPECT_EQ(r.query, q("plan"));
    EXPECT_EQ(r.scope, QString());
    EXPECT_FALSE(r.more);
    QStringList paths;
    for (const WFEntry &e : r.entries)
        paths << e.path();
    // The order of the matches is not promised, so both sides are compared sorted. The folder
    // "/Home/Plans" matches as well as the files, and regardless of case.
    paths.sort();
    EXPECT_EQ(paths,
              (QStringList{q("/Home/Plans"), q("/Home/Plans/plan b.txt"), q("/Work/plan.txt")}));
}

TEST_F(SearchTest, RepeatedMatchesAreDroppedAndScopeIsSent) {
    m_emu->put_file("/Work/plan.txt", "p");
    const std::string match =
        R"({"metadata": {".tag": "metadata", "metadata": {".tag": "file", "name": "plan.txt",)"
        R"( "path_display": "/Work/plan.txt", "rev": "0123456789a", "size": 1}}})";
    // Page one says that there is more and gives the cursor "c1"; page two repeats the same match
    // and ends the search. Two matches arrive, and one entry must remain, or the view would show
    // the file in two rows.
    m_emu->add_fault(
        respond200("/2/files/search_v2",
                   R"({"matches": [)" + match + "], \"has_more\": true, " + R"("cursor": "c1"})"));
    m_emu->add_fault(respond200("/2/files/search/continue_v2",
                                R"({"matches": [)" + match + "], \"has_more\": false}"));
    signIn();
    m_worker->search(q("plan"), q("/Work"));
    const auto r = waitEvent("workerDidSearch").as<WFSearchResult>();
    EXPECT_EQ(r.entries.size(), 1);
    EXPECT_EQ(r.scope, q("/Work"));
    const auto calls = m_emu->log_for("/2/files/search_v2");
    // One call, because the second page is fetched through the route for continuing. The scope
    // goes out with the first request as its path.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].arg.find("\"path\":\"/Work\""), std::string::npos);
}

TEST_F(SearchTest, ANewerSearchOvertakesAndSignedOutSaysSo) {
    m_worker->search(q("x"), QString());
    EXPECT_EQ(codeOf(waitEvent("workerDidSearch").as<WFSearchResult>().failure), DBX_ERR_AUTH);
    m_emu->put_file("/one.txt", "1");
    m_emu->put_file("/two.txt", "2");
    signIn();
    // The signed-out search above has already been answered. Its event has to go, or the wait
    // below would return at once with that old reply.
    m_rec->events.clear();
    Fault slow = Fault::make("/2/files/search_v2", wfemu::FaultAction::delay);
    // The first search is held for 300 ms, time enough for the second to be asked for while the
    // first is still running.
    slow.ms = 300;
    m_emu->add_fault(slow);
    m_worker->search(q("one"), QString());
    m_worker->search(q("two"), QString());
    const auto r = waitEvent("workerDidSearch").as<WFSearchResult>();
    EXPECT_EQ(r.query, q("two"));
    m_worker->loadAccount(); // a later reply shows that no other search reply is due
    waitEvent("workerDidLoadAccount");
    EXPECT_EQ(m_rec->count("workerDidSearch"), 1);
}

TEST_F(SearchTest, ASearchOvertakenAfterItsResultWasPostedSendsNothing) {
    m_emu->put_file("/one.txt", "1");
    m_emu->put_file("/two.txt", "2");
    signIn();
    m_rec->events.clear();
    m_worker->search(q("one"), QString());
    m_worker->createFolder(q("/marker"));
    // Without running the event loop: once the folder made after the search
    // is there, the search's result is on its way to this thread.
    ASSERT_TRUE(waitOffTheLoop([&] { return m_emu->exists("/marker"); }));
    // The first result is already queued for this thread but not yet delivered. Whether it is out
    // of date must therefore be checked again on delivery; a check on the worker's thread alone
    // would let it through.
    m_worker->search(q("two"), QString());
    const auto r = waitEvent("workerDidSearch").as<WFSearchResult>();
    EXPECT_EQ(r.query, q("two"));
    m_worker->loadAccount();
    waitEvent("workerDidLoadAccount");
    EXPECT_EQ(m_rec->count("workerDidSearch"), 1);
}

class AccountTest : public WorkerTest {};

TEST_F(AccountTest, NameEmailAndSpace) {
    wfemu::AccountInfo info = m_emu->account_info();
    info.display_name = "Sam Example";
    info.email = "sam@example.com";
    ASSERT_TRUE(m_emu->set_account_info(info));
    // More than 32 bits can hold, where the largest value is 4294967295, so a value cut short on
    // its way would show. A double holds whole numbers of this size exactly.
    m_emu->set_used(4509715661ull);
    signIn();
    m_worker->loadAccount();
    const auto r = waitEvent("workerDidLoadAccount").as<WFAccountResult>();
    ASSERT_FALSE(r.failure) << textOf(r.failure).toStdString();
    EXPECT_EQ(r.name, q("Sam Example"));
    EXPECT_EQ(r.email, q("sam@example.com"));
    EXPECT_TRUE(r.emailVerified);
    EXPECT_EQ(r.spaceUsed, 4509715661.0);
    EXPECT_EQ(r.spaceAllocated, 2199023255552.0);
    EXPECT_FALSE(r.team);

    Fault f = Fault::http_status("/2/users/get_space_usage", 400);
    m_emu->add_fault(f);
    m_worker->loadAccount();
    const auto failed = waitEvent("workerDidLoadAccount", 2).as<WFAccountResult>();
    EXPECT_EQ(codeOf(failed.failure), DBX_ERR_BAD_REQUEST);
    // The account takes two requests, and here just the one for the space fails. The name is
    // delivered along with the failure, and the space is left unset.
    EXPECT_EQ(failed.name, q("Sam Example"));
    EXPECT_FALSE(failed.spaceUsed);
}

class CredentialsTest : public WorkerTest {};

TEST_F(CredentialsTest, PublishedWhileSignedInAndWithdrawnAtLogout) {
    // Taken before the sign-in and kept throughout: sign-in and logout must show in this same
    // object, because other threads hold on to it.
    std::shared_ptr<WFCredentials> creds = m_worker->credentials();
    ASSERT_TRUE(creds);
    EXPECT_FALSE(creds->signedIn());
    EXPECT_EQ(creds->newContext(ca()), nullptr);
    const auto before = creds->generation();
    signIn();
    EXPECT_TRUE(creds->signedIn());
    EXPECT_GT(creds->generation(), before);
    // A context of its own that works on another thread's behalf.
    std::uint64_t generation = 0;
    // The generation belonging to the context is returned with it. Its holder can compare it with
    // the current one later and see whether the credentials have changed since.
    dbx_ctx *ctx = creds->newContext(ca(), &generation);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(generation, creds->generation());
    dbx_meta meta;
    dbx_resp resp;
    m_emu->put_file("/x.txt", "x");
    EXPECT_EQ(dbx_get_metadata(ctx, "/x.txt", &meta, &resp), DBX_OK);
    // The caller owns both the response and the context and has to free them; logging out does not
    // do it.
    dbx_resp_free(&resp);
    dbx_free(ctx);

    const auto signedIn = creds->generation();
    m_worker->logout();
    waitEvent("workerDidLogout");
    EXPECT_FALSE(creds->signedIn());
    // The logout raises the number as well, so a holder of an older context notices it even if
    // somebody has signed in again since.
    EXPECT_GT(creds->generation(), signedIn);
    EXPECT_EQ(creds->newContext(ca()), nullptr);
}

// The number goes 0, 0, 1, 2: clearing what is empty does not count as a change, each set does,
// even the last one with an empty token, after which nobody is signed in. A context needs a
// certificate bundle's path, and starts with the refresh token but no access token.
TEST(Credentials, SetAndClearRaiseTheGeneration) {
    WFCredentials c;
    EXPECT_EQ(c.generation(), 0u);
    c.clear(); // nothing to clear
    EXPECT_EQ(c.generation(), 0u);
    c.set("key", "token-1");
    EXPECT_EQ(c.generation(), 1u);
    EXPECT_TRUE(c.signedIn());
    EXPECT_EQ(c.newContext(std::string()), nullptr); // no bundle
    dbx_ctx *ctx = c.newContext("/some/ca.pem");
    ASSERT_NE(ctx, nullptr);
    EXPECT_STREQ(ctx->refresh_token, "token-1");
    EXPECT_STREQ(ctx->app_key, "key");
    EXPECT_EQ(ctx->access_token, nullptr);
    dbx_free(ctx);
    c.set("key", "");
    EXPECT_FALSE(c.signedIn());
    EXPECT_EQ(c.generation(), 2u);
}

} // namespace
} // namespace wftest
