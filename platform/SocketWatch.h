#pragma once

// Services the socket base from Qt's event loop. While a TSocketWatch lives, every engine wait
// lets Qt process its events, and outside the waits one QSocketNotifier per socket calls the
// pump, so input that arrives while no engine call runs (a server closing an idle session) is
// handled at once.

#include <QObject>

#include <map>
#include <memory>

class QSocketNotifier;

class TSocketWatch : public QObject {
    Q_OBJECT
public:
    explicit TSocketWatch(QObject* parent = nullptr);
    ~TSocketWatch() override;

private:
    void Watch(int fd, bool added);
    void Activated();

    std::map<int, std::unique_ptr<QSocketNotifier>> FNotifiers;
};
