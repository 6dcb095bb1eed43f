// WFNotifier: desktop notifications through the freedesktop notification
// service (org.freedesktop.Notifications on the session bus), for a batch
// that ends while the window is not active. Everything is asynchronous: the
// window never waits for the service. With no session bus, or no service on
// it, nothing is shown and nothing is reported as an error; the service is
// never started on demand. Main thread only.
#pragma once

#include <QObject>
#include <QString>

class WFNotifier : public QObject {
    Q_OBJECT
public:
    explicit WFNotifier(QObject *parent = nullptr);

    // Shows a notification from "Wrenfold" with the program's icon. Both
    // texts are plain text: the body is escaped for services that read
    // markup in it. Returns at once.
    void notify(const QString &summary, const QString &body);

    // The program's name and icon name as the service gets them.
    static QString applicationName();
    static QString iconName();
    // `text` with the characters that the service's body markup gives a
    // meaning (&, <, >) written as entities.
    static QString escapeMarkup(const QString &text);

Q_SIGNALS:
    // Each notify() ends with exactly one of these, later, on the main
    // thread: true when the service took the notification, false when there
    // was no bus or no service, or it refused.
    void finished(bool shown);

private:
    void send(const QString &summary, const QString &body, bool markup);
};
