/*
 * Keeps one answer, reachable or not, and signals only when it flips. A loopback origin leaves it
 * true for good; otherwise the system's network state settles it or starts a probing cycle, which
 * runs from probe to answer to wait and back until a probe connects. Each callback carries the
 * number of its cycle and does nothing once that number has moved on. The state has no lock, so
 * everything must run on the object's own thread.
 */
#include "worker/WFReachability.h"

#include "client/dbx.h"
#include "model/WFText.h"

#include <QHostAddress>
#include <QNetworkInformation>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

constexpr std::chrono::milliseconds kProbeTimeout{5000};
constexpr quint16 kHttpsPort = 443;

} // namespace

bool WFIsLoopbackOrigin(const QUrl &origin) {
    const QString host = origin.host().toLower();
    if (host == QLatin1StringView("localhost") || host == QLatin1StringView("localhost."))
        return true;
    const QHostAddress address(host);
    // A host that is a name and not a literal address gives a null address here, so it counts as
    // not loopback without a lookup.
    return !address.isNull() && address.isLoopback();
}

void WFProbeTcp(const QString &host, quint16 port, std::chrono::milliseconds timeout,
                QObject *context, std::function<void(bool)> done) {
    auto *socket = new QTcpSocket(context);
    // The timer belongs to the socket and the socket to the context: when the context goes, both
    // go and `done` is not called.
    auto *timer = new QTimer(socket);
    // One answer: whichever of connected, error and time-out comes first
    // ends the socket, and with it the other two.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto finish = [socket, answer](bool connected) {
        if (!*answer)
            return;
        // The callback is taken out and emptied before abort(), so a signal raised while closing
        // finds nothing left to call. The three connections share it through `answer`, as each
        // holds its own copy of `finish`.
        const auto call = std::move(*answer);
        *answer = nullptr;
        socket->abort();
        socket->deleteLater();
        call(connected);
    };
    QObject::connect(socket, &QTcpSocket::connected, socket, [finish] { finish(true); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [finish] { finish(false); });
    QObject::connect(timer, &QTimer::timeout, socket, [finish] { finish(false); });
    timer->setSingleShot(true);
    // Started before the connect, so the time-out covers the host lookup too.
    timer->start(timeout);
    socket->connectToHost(host, port);
}

QUrl WFServiceOrigin() {
    return QUrl(QString::fromUtf8(dbx_api_origin()));
}

QString WFNetworkGoneText() {
    //% "Paused until the service can be reached again"
    return WFText("panel.state.offline");
}

WFReachability::WFReachability(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)) {
    if (!m_options.probe)
        m_options.probe = [this](const QString &host, quint16 port, ProbeDone done) {
            WFProbeTcp(host, port, kProbeTimeout, this, std::move(done));
        };
    if (!m_options.wait)
        m_options.wait = [this](std::chrono::milliseconds delay, std::function<void()> then) {
            QTimer::singleShot(delay, this, std::move(then));
        };
    m_nextWait = m_options.firstWait;
    if (WFIsLoopbackOrigin(m_options.origin)) {
        m_source = Source::Loopback;
        return;
    }
    useNetworkInformation();
}

WFReachability::~WFReachability() = default;

// The first backend that loads and reports reachability is used. With none, the source stays Probe
// and the service counts as reachable until a request fails.
void WFReachability::useNetworkInformation() {
    for (const QString &name : std::as_const(m_options.backends)) {
        if (!QNetworkInformation::loadBackendByName(name))
            continue;
        QNetworkInformation *info = QNetworkInformation::instance();
        if (!info || !info->supports(QNetworkInformation::Feature::Reachability))
            continue;
        m_source = Source::NetworkInformation;
        connect(info, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability r) { networkChanged(int(r)); });
        // The signal tells only later changes, so the present state is read once. This runs inside
        // the constructor, before anyone can connect to reachableChanged: the owner has to read
        // reachable() afterwards.
        networkChanged(int(info->reachability()));
        return;
    }
}

void WFReachability::networkChanged(int reachability) {
    using R = QNetworkInformation::Reachability;
    const auto r = R(reachability);
    m_systemOffline = r == R::Disconnected;
    if (r == R::Online || r == R::Disconnected) {
        // The system knows: no probe is needed either way.
        ++m_cycle;
        // The raised cycle number silences a probe or wait still pending, so the flag can drop now
        // and a later cycle can start beside it.
        m_probing = false;
        m_nextWait = m_options.firstWait;
        setReachable(r == R::Online);
        return;
    }
    startProbing(); // Local, Site or Unknown: ask the service's host
}

void WFReachability::requestFailed() {
    if (m_source == Source::Loopback || m_systemOffline)
        return;
    startProbing();
}

void WFReachability::startProbing() {
    if (m_probing)
        return;
    m_probing = true;
    const quint64 cycle = ++m_cycle;
    // Probes stay apart even when failures come in quick succession.
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_lastProbe);
    // A zero time means no probe was made yet, and the first goes out at once. With firstWait at
    // 3000 ms, a failure 1200 ms after the last probe waits another 1800 ms.
    if (m_lastProbe != std::chrono::steady_clock::time_point{} && since < m_options.firstWait)
        waitThenProbe(m_options.firstWait - since, cycle);
    else
        probeNow(cycle);
}

void WFReachability::probeNow(quint64 cycle) {
    if (cycle != m_cycle)
        return;
    m_lastProbe = std::chrono::steady_clock::now();
    const int port = m_options.origin.port(kHttpsPort);
    QPointer<WFReachability> self(this);
    m_options.probe(m_options.origin.host(), quint16(port), [self, cycle](bool connected) {
        if (self)
            self->probeAnswered(cycle, connected);
    });
}

void WFReachability::probeAnswered(quint64 cycle, bool connected) {
    if (cycle != m_cycle)
        return;
    if (connected) {
        m_probing = false;
        m_nextWait = m_options.firstWait;
        setReachable(true);
        return;
    }
    setReachable(false);
    const std::chrono::milliseconds wait = m_nextWait;
    // The wait in use was copied before doubling: the defaults give 3, 6, 12, 24, 48, then 60
    // seconds. m_probing stays true meanwhile, so further failed requests start no second chain.
    m_nextWait = std::min(m_nextWait * 2, m_options.longestWait);
    waitThenProbe(wait, cycle);
}

void WFReachability::waitThenProbe(std::chrono::milliseconds delay, quint64 cycle) {
    // The wait may end after this object is gone; the guarded pointer is then null.
    QPointer<WFReachability> self(this);
    m_options.wait(delay, [self, cycle] {
        if (self)
            self->probeNow(cycle);
    });
}

void WFReachability::setReachable(bool reachable) {
    if (m_reachable == reachable)
        return;
    m_reachable = reachable;
    emit reachableChanged(reachable);
}
