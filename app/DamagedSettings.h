#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// A settings file that cannot be read whole is kept aside before it is rewritten; the user is
// told once, in a message box, where the original went. At start-up the damage is looked for
// at once and shown before the connect dialog; damage found later (another instance wrote a
// broken file) is shown when it is found. Lives for the program's run.
class TDamagedSettingsNotice {
public:
    TDamagedSettingsNotice();
    ~TDamagedSettingsNotice();
    TDamagedSettingsNotice(const TDamagedSettingsNotice&) = delete;
    TDamagedSettingsNotice& operator=(const TDamagedSettingsNotice&) = delete;

    // After the window's start-up, before the connect dialog.
    void StartUpDone(QWidget* parent);

    static QString Text(const QString& keptFile);

private:
    QWidget* Parent = nullptr;
    bool Started = false;
    QStringList Pending;

    void Found(const QString& keptFile);
};
