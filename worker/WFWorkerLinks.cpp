// Item operations on shared links: make one (or find the one an item has),
// list an item's own, change a link's expiry, revoke one. They use the client
// context but never replace it.
#include "worker/WFWorkerImpl.h"

#include "client/dbx_sharing.h"
#include "model/WFText.h"

namespace {

// The service's times: "YYYY-MM-DDTHH:MM:SSZ".
QDateTime timeOf(const char *text) {
    // A null or empty time becomes an invalid QDateTime, the same value for which setLinkExpiry
    // passes a null time.
    if (!text || !*text)
        return QDateTime();
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    // Text that does not parse ends up like an absent time, so a reader of WFLink cannot tell the
    // two apart.
    return t.isValid() ? t.toUTC() : QDateTime();
}

// The strings are deep copies and the flags plain bools, so the WFLink stays usable after the
// dbx_link is gone.
WFLink linkOf(const dbx_link &link) {
    WFLink out;
    out.url = QString::fromUtf8(link.url);
    out.name = QString::fromUtf8(link.name);
    out.pathLower = QString::fromUtf8(link.path_lower);
    out.expires = timeOf(link.expires);
    out.visibility = QString::fromUtf8(link.visibility);
    out.canRevoke = link.can_revoke != 0;
    out.canSetExpiry = link.can_set_expiry != 0;
    out.canRemoveExpiry = link.can_remove_expiry != 0;
    return out;
}

// Callback for listLinks, which passes its result's list as user; the cast holds only for that
// type.
int linkItem(const dbx_link *link, void *user) {
    static_cast<WFLinkList *>(user)->append(linkOf(*link));
    return 0;
}

} // namespace

QString WFLinkDownloadUrl(const QString &url) {
    // A null QString reports that the URL could not be converted; out is read only after a zero
    // return.
    char out[DBX_LINK_URL_SIZE];
    if (dbx_link_download_url(url.toUtf8().constData(), out, sizeof out) != 0)
        return QString();
    return QString::fromUtf8(out);
}

void WFWorker::createLink(const QString &path, QObject *receiver, WFReply<WFLinkResult> done) {
    // The lambda runs later, so it holds copies of its arguments and a QPointer, which turns null
    // if the receiver is destroyed meanwhile; a raw pointer would dangle.
    const QPointer<QObject> guard(receiver);
    enqueue([this, path, guard, done] { m_impl->answer(guard, done, m_impl->createLink(path)); });
}

void WFWorker::listLinks(const QString &path, QObject *receiver, WFReply<WFLinksResult> done) {
    const QPointer<QObject> guard(receiver);
    enqueue([this, path, guard, done] { m_impl->answer(guard, done, m_impl->listLinks(path)); });
}

void WFWorker::setLinkExpiry(const QString &url, const QDateTime &expires, QObject *receiver,
                             WFReply<WFLinkResult> done) {
    const QPointer<QObject> guard(receiver);
    enqueue([this, url, expires, guard, done] {
        m_impl->answer(guard, done, m_impl->setLinkExpiry(url, expires));
    });
}

void WFWorker::revokeLink(const QString &url, QObject *receiver, WFReply<WFLinkResult> done) {
    const QPointer<QObject> guard(receiver);
    enqueue([this, url, guard, done] { m_impl->answer(guard, done, m_impl->revokeLink(url)); });
}

WFLinkResult WFWorker::Impl::createLink(const QString &path) {
    WFLinkResult result;
    // Set before the sign-in check, so that an early failure still tells the receiver which item
    // it concerns.
    result.path = path;
    if (signedOut(result.failure))
        return result;
    WFRespGuard r;
    dbx_link link{};
    int existing = 0;
    const dbx_code rc = dbx_create_shared_link(context(), path.toUtf8().constData(), nullptr, &link,
                                               &existing, &r.resp);
    if (rc == DBX_OK) {
        result.link = linkOf(link);
        // Set when the item already had a link, which is then the one in result.link; this counts
        // as success.
        result.existing = existing != 0;
    } else {
        result.failure = WFFailure::of(rc, &r.resp);
    }
    return result;
}

WFLinksResult WFWorker::Impl::listLinks(const QString &path) {
    WFLinksResult result;
    result.path = path;
    if (signedOut(result.failure))
        return result;
    WFRespGuard r;
    const dbx_code rc = dbx_list_shared_links(context(), path.toUtf8().constData(), 1, linkItem,
                                              &result.links, nullptr, &r.resp);
    if (rc != DBX_OK) {
        // linkItem may have appended links before the call failed; a failed result must not carry
        // a partial list.
        result.links.clear();
        result.failure = WFFailure::of(rc, &r.resp);
    }
    return result;
}

WFLinkResult WFWorker::Impl::setLinkExpiry(const QString &url, const QDateTime &expires) {
    WFLinkResult result;
    result.url = url;
    if (signedOut(result.failure))
        return result;
    // Converted to UTC first, so the text ends in "Z": 12:00 at +02:00 on 1 May 2030 gives
    // "2030-05-01T10:00:00Z". An invalid date leaves it empty and is sent as null. The named array
    // keeps the pointer valid during the call.
    const QByteArray when =
        expires.isValid() ? expires.toUTC().toString(Qt::ISODate).toLatin1() : QByteArray();
    WFRespGuard r;
    dbx_link link{};
    const dbx_code rc =
        dbx_modify_shared_link(context(), url.toUtf8().constData(),
                               when.isEmpty() ? nullptr : when.constData(), &link, &r.resp);
    if (rc == DBX_OK) {
        result.link = linkOf(link);
    } else if (rc == DBX_ERR_CONFLICT && dbx_link_not_authorized(&r.resp)) {
        // The flag lets the receiver recognise this refusal without comparing texts; other
        // conflicts get the general error text below.
        result.expiryRefused = true;
        //% "This account cannot give links an expiry."
        result.failure = WFFailure{rc, WFText("links.notauthorized")};
    } else {
        result.failure = WFFailure::of(rc, &r.resp);
    }
    return result;
}

WFLinkResult WFWorker::Impl::revokeLink(const QString &url) {
    // Success leaves both failure and link at their defaults; url alone identifies the revoked
    // link.
    WFLinkResult result;
    result.url = url;
    if (signedOut(result.failure))
        return result;
    WFRespGuard r;
    const dbx_code rc = dbx_revoke_shared_link(context(), url.toUtf8().constData(), &r.resp);
    if (rc != DBX_OK)
        result.failure = WFFailure::of(rc, &r.resp);
    return result;
}
