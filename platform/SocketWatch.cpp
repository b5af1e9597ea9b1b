#include "platform/SocketWatch.h"

#include "platform/Psock.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>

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
        if (added) {
            // Armed again once the socket's own servicing is over.
            found->second->setEnabled(true);
            return;
        }
        std::unique_ptr<QSocketNotifier> gone = std::move(found->second);
        FNotifiers.erase(found);
        Retire(std::move(gone));
    }
    if (!added)
        return;
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read, this);
    QSocketNotifier* raw = notifier.get();
    connect(raw, &QSocketNotifier::activated, this, [this, raw, fd] { Activated(raw, fd); });
    FNotifiers.emplace(fd, std::move(notifier));
}

// Freed at once, so that a long command that opens and closes thousands of sockets keeps only
// the live ones; only a notifier whose activation is still running must outlive it.
void TSocketWatch::Retire(std::unique_ptr<QSocketNotifier> notifier) {
    notifier->setEnabled(false);
    if (IsRunning(notifier.get()))
        FRetired.push_back(std::move(notifier));
}

void TSocketWatch::Activated(QSocketNotifier* notifier, int fd) {
    FRunning.push_back(notifier);
    bool serviced = true;
    try {
        serviced = TPowersock::ServiceDescriptor(fd);
    } catch (...) {
        FRunning.pop_back();
        throw;
    }
    FRunning.pop_back();
    const auto retired = std::find_if(FRetired.begin(), FRetired.end(),
                                      [notifier](const auto& n) { return n.get() == notifier; });
    if (retired != FRetired.end()) {
        if (!IsRunning(notifier))
            FRetired.erase(retired);
        return;
    }
    // Its socket is being serviced further up the stack: an armed notifier would fire again at
    // once and spin the processor until then.
    if (!serviced)
        notifier->setEnabled(false);
}

bool TSocketWatch::IsRunning(const QSocketNotifier* notifier) const {
    return std::find(FRunning.begin(), FRunning.end(), notifier) != FRunning.end();
}
