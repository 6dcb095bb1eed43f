// Whether the service can be reached, with a signal when that changes, so
// that running transfers pause while the network is gone (with a reason) and
// go on when it is back, instead of failing after their retries.
//
// Sources, in this order:
// - An origin on loopback (127.0.0.0/8, ::1, "localhost": the emulator) is
//   always reachable; nothing is loaded, nothing is probed.
// - QNetworkInformation, with the backends named in the options tried by
//   name in order ("networkmanager" loads only where NetworkManager runs;
//   "glib" only when asked for by name). Disconnected means unreachable and
//   Online reachable, with no probe; Local, Site and Unknown are decided by
//   the probe below, as is a failed request while Online (the system may be
//   online while the service's host is not).
// - Otherwise a paced probe: a TCP connect to the origin's host and port.
//   Nothing is probed while requests succeed: the first probe follows a
//   request that failed as a lost network would (requestFailed), at most one
//   probe runs at a time, and probes are at least `firstWait` apart. While
//   they fail the service counts as unreachable and the wait doubles up to
//   `longestWait`; the first that connects makes it reachable again and ends
//   the probing.
//
// Threads: lives on the thread that made it (the main thread), which needs
// an event loop; call requestFailed there (queued from a lane). The probe and
// the wait are seams: tests record them and answer by hand.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>

class WFReachability : public QObject {
    Q_OBJECT
public:
    enum class Source { Loopback, NetworkInformation, Probe };
    // A probe's answer: true when the host took the connection.
    using ProbeDone = std::function<void(bool connected)>;
    // Tries host:port once and calls `done` exactly once, on this thread.
    using ProbeFn = std::function<void(const QString &host, quint16 port, ProbeDone done)>;
    // Calls `then` on this thread after `delay`.
    using WaitFn = std::function<void(std::chrono::milliseconds delay, std::function<void()> then)>;

    struct Options {
        QUrl origin; // the API origin; its port, or 443
        QStringList backends = {QStringLiteral("networkmanager"), QStringLiteral("glib")};
        ProbeFn probe; // default: WFProbeTcp with a 5-second time-out
        WaitFn wait;   // default: a single-shot timer
        std::chrono::milliseconds firstWait{3000};
        std::chrono::milliseconds longestWait{60000};
    };

    explicit WFReachability(Options options, QObject *parent = nullptr);
    ~WFReachability() override;

    bool reachable() const { return m_reachable; }
    Source source() const { return m_source; }

public slots:
    // A request failed in a way a lost network would explain (no connection,
    // a time-out): probe, unless the system already says it is offline.
    void requestFailed();

signals:
    void reachableChanged(bool reachable);

private:
    void useNetworkInformation();
    void networkChanged(int reachability);
    void startProbing();
    void waitThenProbe(std::chrono::milliseconds delay, quint64 cycle);
    void probeNow(quint64 cycle);
    void probeAnswered(quint64 cycle, bool connected);
    void setReachable(bool reachable);

    Options m_options;
    Source m_source = Source::Probe;
    bool m_reachable = true;
    bool m_systemOffline = false;
    bool m_probing = false; // a probe or the wait before one is under way
    quint64 m_cycle = 0;    // ends a probing cycle's callbacks when it changes
    std::chrono::milliseconds m_nextWait{0};
    std::chrono::steady_clock::time_point m_lastProbe{};
};

// True for an origin whose host is on loopback: 127.0.0.0/8, ::1 or
// "localhost" (no name is looked up).
bool WFIsLoopbackOrigin(const QUrl &origin);

// Opens a TCP connection to host:port and calls done(true) once it is made
// (and closes it), done(false) on an error or after `timeout`; exactly once,
// on the thread of `context`, never after `context` is gone.
void WFProbeTcp(const QString &host, quint16 port, std::chrono::milliseconds timeout,
                QObject *context, std::function<void(bool)> done);

// The API origin the client's requests go to now (what to ask about).
QUrl WFServiceOrigin();

// The reason shown on a transfer that waits for the network.
QString WFNetworkGoneText();
