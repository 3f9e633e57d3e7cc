#include "app_delegate.h"

#include "platform/file_services.h"
#include "store/locations.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    fixLocations(platform::homeFolder());
    app.setQuitOnLastWindowClosed(false);
    AppDelegate delegate;
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    app.exec();
    return 0;
}
