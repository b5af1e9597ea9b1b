#pragma once

// Services the socket base from Qt's event loop. While a TSocketWatch lives, every engine wait
// lets Qt process its events, and one QSocketNotifier per socket services that socket when it
// is ready: outside the waits (a server closing an idle session is handled at once), and also
// while a handler running inside a wait has a modal dialog open (a transfer goes on, a "421" is
// seen). A socket whose own handler opened the dialog waits, its notifier disarmed, until that
// handler returns.

#include <QObject>

#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;

class TSocketWatch : public QObject {
    Q_OBJECT
public:
    explicit TSocketWatch(QObject* parent = nullptr);
    ~TSocketWatch() override;

private:
    void Watch(int fd, bool added);
    void Retire(std::unique_ptr<QSocketNotifier> notifier);
    void Activated(QSocketNotifier* notifier, int fd);
    bool IsRunning(const QSocketNotifier* notifier) const;

    std::map<int, std::unique_ptr<QSocketNotifier>> FNotifiers;
    // Notifiers whose socket has gone while their own activation still runs; freed when it ends.
    std::vector<std::unique_ptr<QSocketNotifier>> FRetired;
    std::vector<const QSocketNotifier*> FRunning; // activations in progress, innermost last
};
