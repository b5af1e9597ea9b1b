#pragma once

#include <functional>
#include <memory>

class TFormMain;
class TSplashForm;

// The program's start-up once the application exists. The splash window is on screen from
// before the main window is created until the start-up's connect command has returned: the
// user has closed the connect dialog and any connection attempt has ended.
class TStartUp {
public:
    // Shows the splash at once, before anything slow starts.
    TStartUp();
    ~TStartUp();
    TStartUp(const TStartUp&) = delete;
    TStartUp& operator=(const TStartUp&) = delete;

    // The window's start-up sequence, then `beforeConnect`, then the connect command, as if
    // chosen from the menu; the splash goes when that command returns. An error that leaves a
    // step is reported, and the next step runs.
    void Run(TFormMain& formMain, const std::function<void()>& beforeConnect = {});

    // Null once the splash has gone.
    TSplashForm* Splash() const { return SplashForm.get(); }

private:
    std::unique_ptr<TSplashForm> SplashForm;
};
