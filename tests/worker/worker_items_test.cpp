// The worker's item operations: one item's details, the count of what a
// folder holds, revisions and their restore, deleted files brought back and
// listed (also below a folder that is gone), shared links, and the refusal of
// a sign-in that predates the sharing permissions.
#include "tests/worker/worker_fixture.h"

#include "client/dbx.h"
#include "model/WFText.h"

#include <QUrlQuery>

namespace wftest {
namespace {

using wfemu::Fault;

QString q(const std::string &s) {
    return QString::fromStdString(s);
}

// The replies of one kind, in the order they came.
template <class R> struct Replies {
    std::vector<R> got;
    WFReply<R> fn() {
        // The function keeps a pointer to this object, so the object has to stay in place until
        // its last reply has come.
        return [this](const R &r) { got.push_back(r); };
    }
};

// Turns the worker's replies by callback into plain return values, so that a test reads as a
// sequence of requests and checks.
class ItemsTest : public WorkerTest {
protected:
    // Makes the request with a collecting callback, runs the event loop until a reply is there and
    // returns the latest one. One reply ends the wait, so a request that also reports progress has
    // to be waited for by its done flag instead. After a timeout, which fails the test, the result
    // is a default R.
    template <class R, class Ask> R ask(Ask request) {
        Replies<R> replies;
        request(replies.fn());
        waitFor([&] { return !replies.got.empty(); });
        return replies.got.empty() ? R() : replies.got.back();
    }
    WFRevisionList revisions(const std::string &path) {
        return ask<WFRevisionList>(
            [&](auto fn) { m_worker->listRevisions(q(path), &m_receiver, fn); });
    }
    // Listings come through the delegate and not a callback, so the reply is found by its number:
    // the count is read before the request, and the next workerDidList is the answer.
    WFListing listWithDeleted(const std::string &path) {
        const int n = m_rec->count("workerDidList");
        m_worker->listPath(q(path), true);
        return waitEvent("workerDidList", n + 1).as<WFListing>();
    }
    // Lives as long as the test, so that replies are delivered; those for a destroyed receiver are
    // dropped.
    QObject m_receiver;
};

// Sorted names, with deleted entries marked, so that one comparison checks both the names and the
// deleted state whatever order the entries came in.
QStringList namesOf(const WFEntryList &entries) {
    QStringList out;
    for (const WFEntry &e : entries)
        out << e.name() + (e.isDeleted() ? QStringLiteral(" (deleted)") : QString());
    out.sort();
    return out;
}

// Asks for a file, a folder and a path with nothing there. The file must bring the hash of its
// content along with the emulator's own rev and id; a folder succeeds with an empty hash.
TEST_F(ItemsTest, DetailsCarryTheContentHashTheListingLeavesOut) {
    const auto stored = m_emu->put_file("/Docs/a.txt", "hello", "2020-01-02T03:04:05Z");
    m_emu->put_folder("/Docs/Sub");
    signIn();
    const auto file = ask<WFItemDetails>(
        [&](auto fn) { m_worker->itemDetails(q("/Docs/a.txt"), &m_receiver, fn); });
    ASSERT_FALSE(file.failure) << textOf(file.failure).toStdString();
    EXPECT_EQ(file.contentHash, q(wfemu::content_hash("hello")));
    EXPECT_EQ(file.entry.rev(), q(stored->rev));
    EXPECT_EQ(file.entry.id(), q(stored->id));
    // The length of "hello".
    EXPECT_EQ(file.entry.size(), 5.0);
    EXPECT_EQ(file.entry.clientModifiedSecs(),
              QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC).toSecsSinceEpoch());
    const auto folder = ask<WFItemDetails>(
        [&](auto fn) { m_worker->itemDetails(q("/Docs/Sub"), &m_receiver, fn); });
    ASSERT_FALSE(folder.failure);
    EXPECT_TRUE(folder.entry.isFolder());
    EXPECT_TRUE(folder.contentHash.isEmpty());
    const auto gone = ask<WFItemDetails>(
        [&](auto fn) { m_worker->itemDetails(q("/Docs/none.txt"), &m_receiver, fn); });
    ASSERT_TRUE(gone.failure);
    EXPECT_TRUE(gone.failure->routeError());
}

// The receiver is destroyed between the request and the handling of its reply, and the callback
// must then not run.
TEST_F(ItemsTest, AReplyForAReceiverGoneMeanwhileIsDropped) {
    m_emu->put_file("/a.txt", "a");
    signIn();
    int replies = 0;
    {
        QObject receiver;
        m_worker->itemDetails(q("/a.txt"), &receiver, [&](const WFItemDetails &) { ++replies; });
        // Waits until the emulator has logged the request, without running the event loop. With
        // the loop running, the reply could be handled while the receiver is still alive, and the
        // callback would rightly count it.
        ASSERT_TRUE(waitOffTheLoop([&] { return m_emu->log_for("/2/files/get_metadata").size(); }));
    }
    // A later reply comes, the one for the receiver gone never does.
    const auto later =
        ask<WFItemDetails>([&](auto fn) { m_worker->itemDetails(q("/a.txt"), &m_receiver, fn); });
    EXPECT_FALSE(later.failure);
    EXPECT_EQ(replies, 0);
}

// The counts cover everything below the folder at any depth, but not the folder itself.
TEST_F(ItemsTest, CountsFoldersFilesAndBytesBelowTheFolder) {
    m_emu->put_file("/A/x.txt", "abc");
    m_emu->put_file("/A/B/y.txt", "12345");
    m_emu->put_folder("/A/B/C");
    m_emu->put_file("/Other/z.txt", "zzzzzzzz");
    signIn();
    struct Case {
        const char *path;
        qint64 folders, files;
        double bytes;
    };
    // Below "/A" are the folders B and B/C and the files x.txt and y.txt, with 3 + 5 = 8 bytes.
    // The root adds A itself, Other and the 8 bytes of z.txt, which makes 4 folders, 3 files and
    // 16 bytes. "/a/b" checks that the case of a path doesn't matter, and "/A/B/C" that an empty
    // folder counts as zeros and not as a failure.
    const Case cases[] = {{"/A", 2, 2, 8}, {"/a/b", 1, 1, 5}, {"", 4, 3, 16}, {"/A/B/C", 0, 0, 0}};
    for (const Case &c : cases) {
        Replies<WFFolderCount> replies;
        m_worker->countFolder(q(c.path), std::make_shared<std::atomic<bool>>(false), &m_receiver,
                              replies.fn());
        // Replies with counts so far may come before the final one, so the wait is for done and
        // not for the first reply.
        waitFor([&] { return !replies.got.empty() && replies.got.back().done; });
        const WFFolderCount &last = replies.got.back();
        ASSERT_FALSE(last.failure) << c.path;
        EXPECT_FALSE(last.stopped) << c.path;
        EXPECT_EQ(last.folders, c.folders) << c.path;
        EXPECT_EQ(last.files, c.files) << c.path;
        EXPECT_EQ(last.bytes, c.bytes) << c.path;
    }
    // Passes no stop flag at all, which the count has to accept. The failure must also be marked
    // done, or a caller waiting for the end would wait on.
    const auto missing = ask<WFFolderCount>(
        [&](auto fn) { m_worker->countFolder(q("/Nope"), nullptr, &m_receiver, fn); });
    EXPECT_TRUE(missing.done);
    ASSERT_TRUE(missing.failure);
    EXPECT_TRUE(missing.failure->routeError());
}

TEST_F(ItemsTest, StopEndsTheCountWithTheCountsSoFar) {
    // Three pages of 2,000; the stop is raised while the second is asked for
    // (in the wait the service's rate limit asks for), so that it is seen in
    // that page and the third is never asked for.
    for (int i = 0; i < 4100; ++i)
        m_emu->put_file("/Big/f" + std::to_string(i), "");
    // Refuses the first request for a further page. The wait before the retry is what runs
    // on_sleep below, which gives the test a fixed moment to raise the stop.
    m_emu->add_fault(Fault::rate_limit("/2/files/list_folder/continue", 1));
    signIn();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_sleeps->on_sleep = [stop](double) { stop->store(true); };
    Replies<WFFolderCount> replies;
    m_worker->countFolder(q("/Big"), stop, &m_receiver, replies.fn());
    waitFor([&] { return !replies.got.empty() && replies.got.back().done; });
    // Taken off once the count has ended, so that no later wait in the test calls it.
    m_sleeps->on_sleep = nullptr;
    const WFFolderCount &last = replies.got.back();
    EXPECT_TRUE(last.stopped);
    EXPECT_FALSE(last.failure);
    // The progress after the first page, then the end with what was counted.
    ASSERT_EQ(replies.got.size(), 2u);
    EXPECT_FALSE(replies.got[0].done);
    EXPECT_GT(replies.got[0].files, 1900);
    // Holds whether or not the second page's files were added before the stop was seen; only the
    // full 4,100 would mean that the count ran to its end.
    EXPECT_GE(last.files, replies.got[0].files);
    EXPECT_LT(last.files, 4100);
    EXPECT_EQ(m_emu->log_for("/2/files/list_folder/continue").size(), 2u); // refused, then page 2
}

// The three contents have different lengths, 3, 4 and 5 bytes, so the size alone tells which
// revision is which. Newest first puts "three" at index 0 and "one" at index 2.
TEST_F(ItemsTest, RevisionsNewestFirstAndARestoreWritesOneBack) {
    m_emu->put_file("/a.txt", "one");
    m_emu->put_file("/a.txt", "two!");
    m_emu->put_file("/a.txt", "three");
    signIn();
    WFRevisionList list = revisions("/a.txt");
    ASSERT_FALSE(list.failure) << textOf(list.failure).toStdString();
    ASSERT_EQ(list.revisions.size(), 3);
    EXPECT_FALSE(list.deleted);
    EXPECT_EQ(list.revisions[0].size(), 5.0);
    EXPECT_EQ(list.revisions[2].size(), 3.0);
    const QString oldest = list.revisions[2].rev();
    const auto back = ask<WFRestoreResult>(
        [&](auto fn) { m_worker->restoreRevision(q("/a.txt"), oldest, &m_receiver, fn); });
    ASSERT_FALSE(back.failure) << textOf(back.failure).toStdString();
    EXPECT_EQ(back.entry.size(), 3.0);
    EXPECT_EQ(*m_emu->read_file("/a.txt"), "one");
    list = revisions("/a.txt");
    // A restore adds a revision on top and removes none: three become four, and the newest is the
    // one the restore returned.
    ASSERT_EQ(list.revisions.size(), 4);
    EXPECT_EQ(list.revisions[0].rev(), back.entry.rev());
    // A deleted file keeps its revisions; a folder and nothing at all have none.
    m_emu->remove("/a.txt");
    list = revisions("/a.txt");
    ASSERT_FALSE(list.failure);
    EXPECT_TRUE(list.deleted);
    EXPECT_EQ(list.revisions.size(), 4);
    m_emu->put_folder("/F");
    for (const char *path : {"/F", "/never.txt"}) {
        list = revisions(path);
        ASSERT_TRUE(list.failure) << path;
        EXPECT_TRUE(list.failure->routeError()) << path;
        EXPECT_TRUE(list.revisions.isEmpty());
    }
}

// Two deleted files are restored together with one that never existed. The bad entry must cost
// only itself: the others come back, and it is reported in a line that starts with its name.
TEST_F(ItemsTest, DeletedFilesComeBackAtTheirLastRevisions) {
    m_emu->put_file("/D/a.txt", "a1");
    m_emu->put_file("/D/a.txt", "a2");
    m_emu->put_file("/D/b.txt", "b");
    m_emu->remove("/D/a.txt");
    m_emu->remove("/D/b.txt");
    signIn();
    const WFEntryList listed = listWithDeleted("/D").entries;
    ASSERT_EQ(namesOf(listed), (QStringList{q("a.txt (deleted)"), q("b.txt (deleted)")}));
    WFEntryList chosen = listed;
    // A deleted entry made by hand for a path the emulator never held, so that its restore has to
    // fail.
    WFEntryRecord never;
    never.name = "never.txt";
    never.pathDisplay = "/D/never.txt";
    never.deleted = true;
    chosen.append(WFEntry::fromRecord(never));
    const auto r =
        ask<WFDeletedRestore>([&](auto fn) { m_worker->restoreDeleted(chosen, &m_receiver, fn); });
    EXPECT_EQ(namesOf(r.restored), (QStringList{q("a.txt"), q("b.txt")}));
    ASSERT_EQ(r.failures.size(), 1);
    EXPECT_TRUE(r.failures[0].startsWith(q("never.txt: "))) << r.failures[0].toStdString();
    EXPECT_FALSE(r.refused);
    // The file had two revisions before it was deleted; the later one, "a2", has to come back and
    // not "a1".
    EXPECT_EQ(*m_emu->read_file("/D/a.txt"), "a2");
    EXPECT_EQ(*m_emu->read_file("/D/b.txt"), "b");
    // Restored rows share the deleted rows' keys, so that those change in place.
    for (const WFEntry &e : r.restored)
        EXPECT_TRUE(e.pathLower() == q("/d/a.txt") || e.pathLower() == q("/d/b.txt"));
}

// Asks for the same folder with and without deleted items. The folder itself is there, so
// deletedFolder stays false although one of its files is gone.
TEST_F(ItemsTest, AListingWithDeletedItemsKindsThemDeleted) {
    m_emu->put_file("/D/live.txt", "l");
    m_emu->put_file("/D/gone.txt", "g");
    m_emu->remove("/D/gone.txt");
    signIn();
    const WFListing r = listWithDeleted("/D");
    ASSERT_FALSE(r.failure);
    EXPECT_FALSE(r.deletedFolder);
    EXPECT_EQ(namesOf(r.entries), (QStringList{q("gone.txt (deleted)"), q("live.txt")}));
    for (const WFEntry &e : r.entries) {
        if (e.isDeleted()) {
            EXPECT_EQ(e.kind(), WFText("kind.deleted"));
        }
    }
    const auto lists = m_emu->log_for("/2/files/list_folder");
    ASSERT_FALSE(lists.empty());
    // Checks the request as well as the reply: the deleted items have to be asked for in the call
    // itself.
    EXPECT_NE(lists.back().arg.find("\"include_deleted\":true"), std::string::npos);
    // Without deleted items, the plain listing.
    const int n = m_rec->count("workerDidList");
    m_worker->listPath(q("/D"));
    EXPECT_EQ(namesOf(waitEvent("workerDidList", n + 1).as<WFListing>().entries),
              QStringList{q("live.txt")});
}

// A folder that is gone can't be listed itself, so the worker lists from the nearest live folder
// above and keeps what was deleted below the path asked for. The live keep.txt must not show up,
// nor w.txt, whose path "/D/Gone2/w.txt" also begins with "/D/Gone".
TEST_F(ItemsTest, AFolderThatIsGoneListsTheDeletedFilesBelowIt) {
    m_emu->put_file("/D/keep.txt", "k");
    m_emu->put_file("/D/Gone/x.txt", "x");
    m_emu->put_file("/D/Gone/Sub/y.txt", "y");
    m_emu->put_file("/D/Gone/Sub/z.txt", "z");
    m_emu->remove("/D/Gone");
    m_emu->put_file("/D/Gone2/w.txt", "w"); // a name that only starts the same
    m_emu->remove("/D/Gone2");
    signIn();
    struct Case {
        const char *path;
        const char *live;
        QStringList names;
    };
    const Case cases[] = {
        {"/D/Gone", "/D", {q("x.txt (deleted)"), q("y.txt (deleted)"), q("z.txt (deleted)")}},
        // As typed: the folders above are asked for in that spelling.
        {"/d/gone/sub", "/d", {q("y.txt (deleted)"), q("z.txt (deleted)")}},
    };
    for (const Case &c : cases) {
        // Emptied for each case, so that lists[0] below is this case's first request.
        m_emu->clear_log();
        const WFListing r = listWithDeleted(c.path);
        ASSERT_FALSE(r.failure) << c.path << ": " << textOf(r.failure).toStdString();
        EXPECT_TRUE(r.deletedFolder) << c.path;
        EXPECT_EQ(r.liveFolder, q(c.live)) << c.path;
        EXPECT_EQ(namesOf(r.entries), c.names) << c.path;
        // The folder itself first, then everything below the nearest folder
        // above it that is there.
        const auto lists = m_emu->log_for("/2/files/list_folder");
        // At least two and not exactly two, as the number of folders tried on the way up depends
        // on the depth of the path.
        ASSERT_GE(lists.size(), 2u);
        EXPECT_EQ(lists[0].status, 409);
        EXPECT_NE(lists.back().arg.find("\"path\":\"" + std::string(c.live) + "\""),
                  std::string::npos);
        EXPECT_NE(lists.back().arg.find("\"recursive\":true"), std::string::npos);
    }
    // The folder above gone too: from the root.
    m_emu->remove("/D");
    WFListing r = listWithDeleted("/D/Gone");
    ASSERT_FALSE(r.failure);
    EXPECT_EQ(r.liveFolder, q(""));
    // The same x.txt, y.txt and z.txt as before, now found from the root, whose path is the empty
    // string.
    EXPECT_EQ(namesOf(r.entries).size(), 3);
    // Where nothing ever was, the folder is not there.
    r = listWithDeleted("/Never/Was");
    ASSERT_TRUE(r.failure);
    EXPECT_TRUE(r.failure->routeError());
    EXPECT_FALSE(r.deletedFolder);
}

// Adds the link requests to the item tests, each waited for in the same way.
class LinksTest : public ItemsTest {
protected:
    WFLinkResult create(const char *path) {
        return ask<WFLinkResult>([&](auto fn) { m_worker->createLink(q(path), &m_receiver, fn); });
    }
    WFLinksResult list(const char *path) {
        return ask<WFLinksResult>([&](auto fn) { m_worker->listLinks(q(path), &m_receiver, fn); });
    }
    // An invalid date takes the expiry off the link.
    WFLinkResult expire(const QString &url, const QDateTime &when) {
        return ask<WFLinkResult>(
            [&](auto fn) { m_worker->setLinkExpiry(url, when, &m_receiver, fn); });
    }
    // Changes the type alone and keeps the rest of the emulator's account as it was. The type
    // decides whether an expiry may be set.
    void setAccountType(const char *type) {
        wfemu::AccountInfo info = m_emu->account_info();
        info.account_type = type;
        ASSERT_TRUE(m_emu->set_account_info(info));
    }
};

// Follows one link through its life: made, asked for again, listed, given an expiry, freed of it
// and revoked. Each step works on the link the steps before it left, so their order matters.
TEST_F(LinksTest, MakeFindChangeAndRevokeALink) {
    m_emu->put_file("/Reports/q1.pdf", "pdf");
    signIn();
    const WFLinkResult made = create("/Reports/q1.pdf");
    ASSERT_FALSE(made.failure) << textOf(made.failure).toStdString();
    EXPECT_FALSE(made.existing);
    EXPECT_TRUE(made.link.url.startsWith(q("https://")));
    EXPECT_FALSE(made.link.expires.isValid());
    EXPECT_TRUE(made.link.canRevoke);
    // The download form of the address.
    const QUrl download(WFLinkDownloadUrl(made.link.url));
    // Only the query may differ from the shared address; the path has to stay the same, as it
    // names the link.
    EXPECT_EQ(QUrlQuery(download).queryItemValue(q("dl")), q("1"));
    EXPECT_EQ(download.path(), QUrl(made.link.url).path());
    // Asked again: the same link.
    const WFLinkResult again = create("/Reports/q1.pdf");
    ASSERT_FALSE(again.failure);
    EXPECT_TRUE(again.existing);
    EXPECT_EQ(again.link.url, made.link.url);
    WFLinksResult links = list("/Reports/q1.pdf");
    ASSERT_FALSE(links.failure);
    ASSERT_EQ(links.links.size(), 1);
    EXPECT_EQ(links.links[0].url, made.link.url);

    // A basic account may not set an expiry: said plainly.
    const QDateTime when(QDate(2031, 5, 6), QTime(23, 59, 59), Qt::UTC);
    WFLinkResult changed = expire(made.link.url, when);
    ASSERT_TRUE(changed.failure);
    EXPECT_TRUE(changed.expiryRefused);
    EXPECT_EQ(changed.failure->text, WFText("links.notauthorized"));
    setAccountType("pro");
    changed = expire(made.link.url, when);
    ASSERT_FALSE(changed.failure) << textOf(changed.failure).toStdString();
    EXPECT_EQ(changed.link.expires, when);
    // The time has to go out in UTC with whole seconds and a closing Z.
    EXPECT_NE(m_emu->log_for("/2/sharing/modify_shared_link_settings")
                  .back()
                  .arg.find("2031-05-06T23:59:59Z"),
              std::string::npos);
    changed = expire(made.link.url, QDateTime());
    ASSERT_FALSE(changed.failure);
    EXPECT_FALSE(changed.link.expires.isValid());

    const auto revoked =
        ask<WFLinkResult>([&](auto fn) { m_worker->revokeLink(made.link.url, &m_receiver, fn); });
    EXPECT_FALSE(revoked.failure);
    links = list("/Reports/q1.pdf");
    ASSERT_FALSE(links.failure);
    // Once the link is revoked, a file without links is a success with an empty list and not a
    // failure.
    EXPECT_TRUE(links.links.isEmpty());
}

// A sign-in from before the program asked for the sharing permissions.
class OldSignInTest : public LinksTest {
protected:
    // Leaves out the two sharing permissions, so that the fixture's token is issued without them.
    wfemu::Options options() const override {
        wfemu::Options o;
        o.scopes = {"account_info.read", "files.content.read", "files.content.write",
                    "files.metadata.read"};
        return o;
    }
};

// A missing permission has to be told apart from refused credentials: the link calls fail, but the
// sign-in stays valid, as the details request at the end shows.
TEST_F(OldSignInTest, LinksNeedAPermissionTheSessionKeeps) {
    m_emu->put_file("/a.txt", "a");
    // The application has the permissions now; the token still lacks them.
    ASSERT_TRUE(m_emu->set_scopes({"account_info.read", "files.content.read", "files.content.write",
                                   "files.metadata.read", "sharing.read", "sharing.write"}));
    signIn();
    const WFLinkResult made = create("/a.txt");
    ASSERT_TRUE(made.failure);
    EXPECT_TRUE(made.failure->missingPermission());
    EXPECT_FALSE(made.failure->refusedCredentials());
    const WFLinksResult links = list("/a.txt");
    ASSERT_TRUE(links.failure);
    EXPECT_TRUE(links.failure->missingPermission());
    // Everything else still works with the same session.
    const auto details =
        ask<WFItemDetails>([&](auto fn) { m_worker->itemDetails(q("/a.txt"), &m_receiver, fn); });
    EXPECT_FALSE(details.failure);
}

} // namespace
} // namespace wftest
