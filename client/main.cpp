#include "app/AppDelegate.h"
#include "app/LaunchSettings.h"
#include "kit/FirstFrameProbe.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QStringList>
#include <cstdio>

// The app's entry point: read where the store is, then hand over to AppDelegate.
int main(int argc, char** argv)
{
    // The settings are read before the window system is touched, so --help and a
    // mistyped option answer even where no display is available.
    QApplication::setApplicationName("quillora");
    // The menu entry that the package installs, whose icon the desktop shows for the window.
    QGuiApplication::setDesktopFileName("quillora");
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    LaunchSettings settings;
    QString error;
    bool helpRequested = false;
    if (!LaunchSettings::resolve(arguments, QProcessEnvironment::systemEnvironment(), &settings,
                                 &error, &helpRequested)) {
        std::fprintf(stderr, "quillora: %s\n", qPrintable(error));
        return 2;
    }
    if (helpRequested) {
        std::fputs(qPrintable(LaunchSettings::helpText()), stdout);
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName("Quillora");
    FirstFrameProbe::installIfAsked();
    AppDelegate delegate(settings);
    if (!delegate.applicationDidFinishLaunchingWithOptions({})) {
        std::fprintf(stderr, "quillora: %s\n", qPrintable(delegate.launchError()));
        return 1;
    }
    QObject::connect(&delegate, &AppDelegate::launchFailed, [](const QString& reason) {
        std::fprintf(stderr, "quillora: %s\n", qPrintable(reason));
        QApplication::exit(1);
    });
    return QApplication::exec();
}
