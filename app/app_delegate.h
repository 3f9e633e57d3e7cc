#pragma once

#include <QObject>

// Owns everything the program puts on screen: the rug windows and the tray icon.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    AppDelegate();
    ~AppDelegate() override;

    // Builds the rug windows and the tray icon; run once the event loop has started.
    void applicationDidFinishLaunching();
};
