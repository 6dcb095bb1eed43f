// One instance of the program per user: a QLockFile, "instance.lock", in the
// program's state folder (worker/WFStateFolder.h). The journal of transfers
// and the cleaning of leftover temporary files rely on it: two programs would
// each remove the other's files.
//
// The holder offers itself on the session bus as "org.wrenfold.Wrenfold",
// object "/org/wrenfold/Wrenfold", with the freedesktop application
// interface's Activate(a{sv} platform_data), as desktop applications do
// (platform_data may carry "activation-token" and "desktop-startup-id", which
// let the window come forward under focus-stealing rules). A second start
// finds the lock held, calls Activate and ends with status 0; when it
// cannot (no session bus, the holder does not answer in time, a lock held on
// another computer sharing the home folder, an unusable state folder) it
// says why (message()) and ends with a non-zero status.
//
// Stale locks: a lock whose holder has died (no such process on this
// computer, or another program under its number) is taken over, by
// QLockFile's rules. The lock never goes stale by age: a program runs for
// days, and where the file system has no working advisory locks (some
// network file systems) QLockFile's default would take a live holder's lock
// once it is 30 seconds old.
//
// Threads: made and used on the main thread before the window exists;
// activationRequested comes on that thread. Qt Core and Qt D-Bus only.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLockFile;

class WFInstanceLock : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Acquired,  // this process holds the lock: run
        Activated, // another instance holds it and was asked to come forward: end with 0
        Refused,   // neither: end with a non-zero status after showing message()
    };
    struct Options {
        QString folder; // the state folder; empty when it could not be made
        // How long a second start waits for the holder: its answer to
        // Activate, or its name on the bus while it is still starting.
        std::chrono::milliseconds answerTimeout{5000};
        // Passed on to the holder, from XDG_ACTIVATION_TOKEN and
        // DESKTOP_STARTUP_ID unless set.
        QString activationToken;
    };

    explicit WFInstanceLock(Options options, QObject *parent = nullptr);
    ~WFInstanceLock() override; // releases the lock and the bus name if held

    // Takes the lock, or asks its holder to come forward. Once only.
    Outcome acquire();
    bool held() const;
    // Why acquire() refused, for the user (empty otherwise).
    QString message() const { return m_message; }
    // The lock file's path.
    QString path() const;

    static QString serviceName(); // "org.wrenfold.Wrenfold"
    static QString objectPath();  // "/org/wrenfold/Wrenfold"

signals:
    // A second start asked for the window (its activation token, or empty).
    void activationRequested(const QString &activationToken);

private:
    void offerOnBus();
    Outcome activateHolder();
    Outcome refuse(const QString &message);

    Options m_options;
    std::unique_ptr<QLockFile> m_lock;
    QObject *m_adaptor = nullptr;
    bool m_ownsName = false;
    QString m_message;
};
