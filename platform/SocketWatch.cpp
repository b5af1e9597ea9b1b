#include "platform/SocketWatch.h"

#include "platform/Psock.h"

#include <QCoreApplication>
#include <QSocketNotifier>

TSocketWatch::TSocketWatch(QObject* parent) : QObject(parent) {
    TPowersock::SetMessageHook([] { QCoreApplication::processEvents(); });
    TPowersock::SetWatchHook([this](int fd, bool added) { Watch(fd, added); });
    for (int fd : TPowersock::WatchedDescriptors())
        Watch(fd, true);
}

TSocketWatch::~TSocketWatch() {
    TPowersock::SetWatchHook({});
    TPowersock::SetMessageHook({});
}

void TSocketWatch::Watch(int fd, bool added) {
    auto found = FNotifiers.find(fd);
    if (found != FNotifiers.end()) {
        // The notifier may be the one whose activation is running right now.
        found->second->setEnabled(false);
        found->second.release()->deleteLater();
        FNotifiers.erase(found);
    }
    if (!added)
        return;
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &TSocketWatch::Activated);
    FNotifiers.emplace(fd, std::move(notifier));
}

void TSocketWatch::Activated() {
    // Inside an engine wait the pump is already running and services this socket itself.
    if (!TPowersock::IsPumping())
        TPowersock::Pump(0);
}
