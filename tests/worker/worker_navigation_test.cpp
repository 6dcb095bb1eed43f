// Navigation on its own, with no service: the listings it asks for, the
// history with Back and Forward, Up and the folder it selects, typed paths,
// the match of a search opened in its folder, the search's state, its
// matches as a step of the history, and the reset at sign-out.
#include "worker/WFNavigation.h"

#include "client/dbx.h"
#include "model/WFText.h"

#include <QObject>

#include <gtest/gtest.h>

namespace {

class NavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&m_nav, &WFNavigation::listRequested, &m_context,
                         [this](const QString &path) { m_asked << path; });
        QObject::connect(&m_nav, &WFNavigation::searchRequested, &m_context,
                         [this](const QString &query, const QString &scope) {
                             m_searches << query + QLatin1Char('|') + scope;
                         });
    }
    // What a listing of the last folder asked for gives.
    QString answer() { return m_nav.listed(m_asked.last()); }

    WFNavigation m_nav;
    QObject m_context;
    QStringList m_asked;
    QStringList m_searches;
};

TEST_F(NavigationTest, VisitsMakeAHistoryThatBackAndForwardWalk) {
    EXPECT_EQ(m_nav.folder(), QString());
    EXPECT_EQ(m_nav.historyIndex(), -1);
    EXPECT_FALSE(m_nav.canGoBack() || m_nav.canGoForward() || m_nav.canGoUp());
    m_nav.list(QString());
    EXPECT_TRUE(m_nav.isListing());
    answer();
    EXPECT_FALSE(m_nav.isListing());
    for (const char *path : {"/A", "/A/B"}) {
        m_nav.go(QString::fromLatin1(path));
        answer();
    }
    EXPECT_EQ(m_nav.history(),
              (QStringList{QString(), QStringLiteral("/A"), QStringLiteral("/A/B")}));
    EXPECT_EQ(m_nav.historyIndex(), 2);
    EXPECT_TRUE(m_nav.canGoBack());
    EXPECT_FALSE(m_nav.canGoForward());
    m_nav.goBack();
    EXPECT_EQ(m_asked.last(), QStringLiteral("/A"));
    // Nothing moves before the listing arrives.
    EXPECT_EQ(m_nav.folder(), QStringLiteral("/A/B"));
    answer();
    EXPECT_EQ(m_nav.historyIndex(), 1);
    EXPECT_TRUE(m_nav.canGoForward());
    // The same folder again is no new visit.
    m_nav.reload();
    EXPECT_EQ(m_asked.last(), QStringLiteral("/A"));
    answer();
    EXPECT_EQ(m_nav.history().size(), 3);
    // Somewhere new from here: what was ahead is forgotten.
    m_nav.go(QStringLiteral("/C"));
    answer();
    EXPECT_EQ(m_nav.history(),
              (QStringList{QString(), QStringLiteral("/A"), QStringLiteral("/C")}));
    EXPECT_FALSE(m_nav.canGoForward());
    // A step back that fails leaves the history as it was.
    m_nav.goBack();
    EXPECT_FALSE(m_nav.listFailed(m_asked.last(), WFFailure::of(DBX_ERR_CONFLICT)));
    EXPECT_EQ(m_nav.historyIndex(), 2);
    EXPECT_EQ(m_nav.folder(), QStringLiteral("/C"));
    // Out of the history's ends nothing is asked.
    const qsizetype listings = m_asked.size();
    m_nav.goForward();
    EXPECT_EQ(m_asked.size(), listings);
}

TEST_F(NavigationTest, UpSelectsTheFolderLeftInTheFolderAbove) {
    m_nav.list(QStringLiteral("/Photos/2024"));
    EXPECT_TRUE(answer().isNull());
    m_nav.goUp();
    EXPECT_EQ(m_asked.last(), QStringLiteral("/Photos"));
    EXPECT_EQ(answer(), QStringLiteral("/Photos/2024"));
    // Back to the folder above, or its segment, does the same; in another
    // spelling too.
    m_nav.list(QStringLiteral("/Photos/2024"));
    answer();
    m_nav.go(QStringLiteral("/photos"));
    EXPECT_EQ(answer(), QStringLiteral("/Photos/2024"));
    // The wish lasts for the next listing only.
    m_nav.list(QStringLiteral("/Photos/2024"));
    answer();
    m_nav.goUp();
    m_nav.list(QStringLiteral("/Elsewhere"));
    EXPECT_TRUE(m_nav.listed(QStringLiteral("/Elsewhere")).isNull());
    EXPECT_TRUE(m_nav.listed(QStringLiteral("/Photos")).isNull());
    // Up to the root, and no further.
    m_nav.list(QStringLiteral("/Photos"));
    answer();
    m_nav.goUp();
    EXPECT_EQ(m_asked.last(), QString());
    EXPECT_EQ(answer(), QStringLiteral("/Photos"));
    EXPECT_FALSE(m_nav.canGoUp());
    const qsizetype listings = m_asked.size();
    m_nav.goUp();
    EXPECT_EQ(m_asked.size(), listings);
}

TEST_F(NavigationTest, TypedPathsAndAFolderTheServiceDoesNotHave) {
    const struct {
        const char *typed;
        const char *path;
    } cases[] = {
        {"", ""},        {"/", ""},           {"  /A/B/  ", "/A/B"},     {"a//b///", "/a/b"},
        {"Dropbox", ""}, {"Dropbox/x", "/x"}, {"Dropboxy", "/Dropboxy"},
    };
    for (const auto &c : cases) {
        m_nav.goTyped(QString::fromUtf8(c.typed));
        EXPECT_EQ(m_asked.last(), QString::fromUtf8(c.path)) << c.typed;
        answer();
    }
    // Only a typed path that the service says is not there is "not found".
    m_nav.goTyped(QStringLiteral("/No/Such"));
    EXPECT_TRUE(m_nav.listFailed(QStringLiteral("/No/Such"), WFFailure::of(DBX_ERR_CONFLICT)));
    m_nav.goTyped(QStringLiteral("/No/Such"));
    EXPECT_FALSE(m_nav.listFailed(QStringLiteral("/No/Such"), WFFailure::of(DBX_ERR_NETWORK)));
    m_nav.go(QStringLiteral("/Gone"));
    EXPECT_FALSE(m_nav.listFailed(QStringLiteral("/Gone"), WFFailure::of(DBX_ERR_CONFLICT)));
    // A typed path overtaken by a stop waits no more.
    m_nav.goTyped(QStringLiteral("/No/Such"));
    m_nav.stopped();
    EXPECT_FALSE(m_nav.isListing());
    EXPECT_FALSE(m_nav.listFailed(QStringLiteral("/No/Such"), WFFailure::of(DBX_ERR_CONFLICT)));
}

TEST_F(NavigationTest, ASearchShowsItsMatchesAndOneOpensInItsFolder) {
    m_nav.list(QStringLiteral("/Work"));
    answer();
    EXPECT_FALSE(m_nav.search(QStringLiteral("   ")));
    EXPECT_TRUE(m_searches.isEmpty());
    m_nav.list(QStringLiteral("/Work"));
    EXPECT_TRUE(m_nav.search(QStringLiteral(" report ")));
    EXPECT_EQ(m_searches, QStringList{QStringLiteral("report|")});
    EXPECT_TRUE(m_nav.isSearching());
    EXPECT_FALSE(m_nav.isListing()); // the listing was dropped for it
    WFSearchResult result;
    result.query = QStringLiteral("report");
    result.more = true;
    EXPECT_TRUE(m_nav.searched(result));
    EXPECT_TRUE(m_nav.isSearchShown());
    EXPECT_FALSE(m_nav.isSearching());
    EXPECT_EQ(m_nav.query(), QStringLiteral("report"));
    EXPECT_TRUE(m_nav.searchMore());
    // An answer nobody waits for is dropped.
    EXPECT_FALSE(m_nav.searched(result));
    // Up and back to the folder above select nothing among matches.
    m_nav.go(QString());
    EXPECT_TRUE(answer().isNull());
    m_nav.endSearch();
    EXPECT_FALSE(m_nav.isSearchShown());
    EXPECT_TRUE(m_nav.query().isEmpty());
    // A match opens where it is, selected there.
    m_nav.search(QStringLiteral("q1"));
    m_nav.searched(WFSearchResult());
    m_nav.showMatch(QStringLiteral("/Work/Reports/q1.txt"));
    EXPECT_EQ(m_asked.last(), QStringLiteral("/Work/Reports"));
    EXPECT_EQ(answer(), QStringLiteral("/Work/Reports/q1.txt"));
    // A failed search leaves what was shown.
    m_nav.endSearch();
    m_nav.search(QStringLiteral("x"));
    WFSearchResult failed;
    failed.failure = WFFailure::of(DBX_ERR_NETWORK);
    EXPECT_TRUE(m_nav.searched(failed));
    EXPECT_FALSE(m_nav.isSearchShown());
    // Leaving: the folder comes back only when matches were shown or asked for.
    EXPECT_FALSE(m_nav.leaveSearch());
    m_nav.search(QStringLiteral("y"));
    EXPECT_TRUE(m_nav.leaveSearch());
    EXPECT_FALSE(m_nav.isSearching());
    EXPECT_FALSE(m_nav.searched(WFSearchResult()));
}

TEST_F(NavigationTest, MatchesAreAStepOfTheHistory) {
    m_nav.list(QStringLiteral("/Work"));
    answer();
    const auto found = [](const char *query) {
        WFSearchResult r;
        r.query = QString::fromLatin1(query);
        return r;
    };
    m_nav.search(QStringLiteral("report"));
    m_nav.searched(found("report"));
    const QList<WFVisit> step{{QStringLiteral("/Work"), QString()},
                              {QStringLiteral("/Work"), QStringLiteral("report")}};
    EXPECT_EQ(m_nav.visits(), step);
    EXPECT_EQ(m_nav.historyIndex(), 1);
    // The same search again is no new step; a failed one is none at all.
    m_nav.search(QStringLiteral("report"));
    m_nav.searched(found("report"));
    m_nav.search(QStringLiteral("x"));
    WFSearchResult failed;
    failed.failure = WFFailure::of(DBX_ERR_NETWORK);
    m_nav.searched(failed);
    EXPECT_EQ(m_nav.visits(), step);
    // A folder opened among the matches; Back asks for the matches again
    // and, once they are there, stands in the folder the search was made in.
    m_nav.endSearch();
    m_nav.go(QStringLiteral("/Work/Reports"));
    answer();
    EXPECT_EQ(m_nav.visits().size(), 3);
    m_searches.clear();
    m_nav.goBack();
    EXPECT_EQ(m_searches, QStringList{QStringLiteral("report|")});
    EXPECT_EQ(m_nav.folder(), QStringLiteral("/Work/Reports"));
    m_nav.searched(found("report"));
    EXPECT_TRUE(m_nav.isSearchShown());
    EXPECT_EQ(m_nav.historyIndex(), 1);
    EXPECT_EQ(m_nav.folder(), QStringLiteral("/Work"));
    EXPECT_TRUE(m_nav.canGoForward());
    m_nav.endSearch();
    m_nav.goBack();
    EXPECT_EQ(m_asked.last(), QStringLiteral("/Work"));
    answer();
    EXPECT_EQ(m_nav.historyIndex(), 0);
    EXPECT_EQ(m_nav.visits().size(), 3);
}

TEST_F(NavigationTest, SigningOutForgetsEverything) {
    m_nav.list(QStringLiteral("/A"));
    answer();
    m_nav.go(QStringLiteral("/A/B"));
    answer();
    m_nav.search(QStringLiteral("z"));
    m_nav.goTyped(QStringLiteral("/x"));
    m_nav.reset();
    EXPECT_EQ(m_nav.folder(), QString());
    EXPECT_TRUE(m_nav.history().isEmpty());
    EXPECT_EQ(m_nav.historyIndex(), -1);
    EXPECT_FALSE(m_nav.isListing() || m_nav.isSearching() || m_nav.isSearchShown());
    EXPECT_FALSE(m_nav.listFailed(QStringLiteral("/x"), WFFailure::of(DBX_ERR_CONFLICT)));
}

} // namespace
