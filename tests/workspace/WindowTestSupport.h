#pragma once

// Shared by the window tests: a private settings file per test and answering modal dialogs.

#include "settings/SettingsStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <QRect>

#include <functional>
#include <memory>

// Points the settings store at a fresh file for the life of the object. With the root key
// made, the first-start import stays out of the way.
class TTestSettings {
public:
    explicit TTestSettings(bool withRootKey = true) {
        qputenv("VESK_FTP_SETTINGS", Dir.filePath(QStringLiteral("settings.reg")).toUtf8());
        if (withRootKey) {
            TSettingsStore store;
            store.OpenKey("Software\\VESK Software\\VESK-FTP", true);
            store.CloseKey();
        }
    }
    ~TTestSettings() { qunsetenv("VESK_FTP_SETTINGS"); }
    QString Path(const QString& name) const { return Dir.filePath(name); }

private:
    QTemporaryDir Dir;
};

// The log's text, the lines still waiting to be shown included.
template <typename TForm> QString LogText(TForm& form) {
    form.FlushLog();
    return form.RichEdit1->toPlainText();
}

// Waits (bounded) for a modal widget to appear, then hands it to `answer`, which must close
// it. The poll runs from the modal loop of whatever call opens the widget.
inline void AnswerModal(std::function<void(QWidget*)> answer, int timeoutMs = 20000) {
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [answer, clock, poll, timeoutMs] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            answer(modal);
            *poll = nullptr; // break the self-reference
            return;
        }
        if (clock->elapsed() < timeoutMs)
            QTimer::singleShot(10, *poll);
        else
            *poll = nullptr;
    };
    QTimer::singleShot(0, *poll);
}

// Gives a top-level window this outer (frame) geometry, as the user would by moving and sizing.
inline void SetOuterGeometry(QWidget& window, const QRect& outer) {
    const QSize frame = window.frameGeometry().size() - window.size();
    window.move(outer.topLeft());
    window.resize(outer.size() - frame);
}
