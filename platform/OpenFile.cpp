#include "platform/OpenFile.h"

#include <QProcess>

void OpenWithDefaultApplication(const QString& path, QObject* context,
                                std::function<void()> failed) {
    auto* opener = new QProcess(context);
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({path});
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    // Its exit status is the only word on the outcome: 0 opened, anything else did not (no
    // application for the type, or it failed to start).
    QObject::connect(opener, &QProcess::finished, context,
                     [opener, failed](int code, QProcess::ExitStatus status) {
                         opener->deleteLater();
                         if (status != QProcess::NormalExit || code != 0)
                             failed();
                     });
    QObject::connect(opener, &QProcess::errorOccurred, context,
                     [opener, failed](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         opener->deleteLater();
                         failed();
                     });
    opener->start();
}
