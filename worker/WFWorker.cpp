#include "worker/WFWorker.h"

#include "worker/WFCredentials.h"
#include "worker/WFNetThread.h"
#include "worker/WFResults.h"
#include "worker/WFSettings.h"
#include "worker/WFStateFolder.h"
#include "worker/WFWorkerImpl.h"

#include "client/dbx_auth.h"

#include <QFile>

#include <openssl/crypto.h>

WFWorker::WFWorker(WFWorkerDelegate *delegate, QObject *context, WFWorkerOptions options)
    : m_delegate(delegate), m_context(context), m_options(std::move(options)),
      m_impl(std::make_unique<Impl>(this)) {
    WFRegisterResultTypes();
    if (!m_options.credentials)
        m_options.credentials = std::make_shared<WFCredentials>();
    if (!m_options.settings)
        m_options.settings = std::make_shared<WFSettings>();
    if (!m_options.caPath.isEmpty())
        m_impl->caPath = QFile::encodeName(m_options.caPath).toStdString();
    m_impl->appKey = m_options.appKey.isEmpty() ? std::string(dbx_default_app_key())
                                                : m_options.appKey.toStdString();
    m_impl->inhibitor =
        std::make_unique<WFIdleInhibitor>(std::chrono::milliseconds(m_options.idleHoldMs));
    m_impl->journal = std::make_unique<WFRenameJournal>(
        m_options.stateFolder.isEmpty() ? WFStateFolder() : m_options.stateFolder);
    // libcurl is set up once, before the worker thread exists; a failure
    // shows later as failing requests.
    static const int curlInit = dbx_global_init();
    (void)curlInit;
    m_thread = std::thread([this] { threadMain(); });
}

WFWorker::~WFWorker() {
    stopAndJoin();
}

void WFWorker::enqueue(Op op) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stop)
            return;
        m_queue.push_back(std::move(op));
    }
    m_wake.notify_one();
}

void WFWorker::threadMain() {
    m_impl->threadId = std::this_thread::get_id();
    WFBlockSigpipe();
    for (;;) {
        Op op;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            auto ready = [this] { return m_stop || !m_queue.empty(); };
            if (auto deadline = m_impl->inhibitor->deadline())
                m_wake.wait_until(lock, *deadline, ready);
            else
                m_wake.wait(lock, ready);
            if (m_stop)
                break;
            if (!m_queue.empty()) {
                op = std::move(m_queue.front());
                m_queue.pop_front();
            }
        }
        // The lock is not held while the operation runs, so the main thread
        // can queue more work meanwhile.
        if (op)
            op();
        op = nullptr; // the operation's arguments go now, not at the next one
        m_impl->inhibitor->releaseIfIdle();
    }
    m_impl->inhibitor->release();
    m_impl->replaceContext(nullptr);
    m_impl->withdrawCredentials();
}

void WFWorker::stopAndJoin() {
    std::deque<Op> dropped;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
        dropped.swap(m_queue);
    }
    // Nothing is reported from here on; the request in flight (a stalled one
    // too) and any wait between retries end now, so the join is short.
    m_impl->stopping.store(true);
    {
        // Except a case-only rename between its names: it gets a few seconds
        // to give the item its name (its journal covers the rest).
        std::unique_lock<std::mutex> lock(m_impl->renameLock);
        m_impl->renameEnded.wait_for(lock, std::chrono::milliseconds(m_options.renameGraceMs),
                                     [this] { return !m_impl->renaming; });
    }
    dbx_abort_raise(m_impl->abort.get());
    m_deleteCancel.store(1);
    m_listGeneration->fetch_add(1);
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void WFWorker::loadSession() {
    enqueue([this] { m_impl->doLoad(); });
}

namespace {
// The login arguments, wiped when the last copy of the operation goes.
struct LoginArgs {
    std::string code;
    dbx_pkce pkce{};
    ~LoginArgs() {
        if (!code.empty())
            OPENSSL_cleanse(code.data(), code.size());
        dbx_pkce_clear(&pkce);
    }
};
} // namespace

void WFWorker::loginWithCode(const QString &code, const dbx_pkce *pkce) {
    auto args = std::make_shared<LoginArgs>();
    QByteArray utf8 = code.toUtf8();
    args->code.assign(utf8.constData(), size_t(utf8.size()));
    OPENSSL_cleanse(utf8.data(), size_t(utf8.size()));
    if (pkce)
        args->pkce = *pkce;
    enqueue([this, args] { m_impl->doLogin(args->code, args->pkce); });
}

void WFWorker::logout() {
    enqueue([this] { m_impl->doLogout(); });
}

void WFWorker::listPath(const QString &path, bool withDeleted) {
    const int generation = m_listGeneration->fetch_add(1) + 1;
    enqueue(
        [this, path, generation, withDeleted] { m_impl->doList(path, generation, withDeleted); });
}

void WFWorker::stopListing() {
    m_listGeneration->fetch_add(1);
}

void WFWorker::createFolder(const QString &path) {
    enqueue([this, path] { m_impl->doCreate(path); });
}

void WFWorker::deleteEntries(const WFEntryList &entries) {
    m_deleteCancel.store(0);
    enqueue([this, entries] { m_impl->doDelete(entries); });
}

void WFWorker::Impl::replaceContext(dbx_ctx *next) {
    dbx_free(ctx);
    ctx = next;
}

dbx_ctx *WFWorker::Impl::newContext() const {
    if (caPath.empty())
        return nullptr;
    dbx_ctx *next = dbx_new(nullptr, caPath.c_str());
    // Without its abort hook a context could hold up the worker's stop.
    if (next && !abort) {
        dbx_free(next);
        return nullptr;
    }
    dbx_set_abort(next, abort.get());
    return next;
}
