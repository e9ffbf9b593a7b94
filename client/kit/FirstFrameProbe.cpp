/*
 * When the environment variable is not empty, waits for the first paint through FirstFrame, then
 * for the event dispatcher's next aboutToBlock, prints one line of measurements and ends the
 * process. The counts are read from /proc at that moment.
 */
#include "kit/FirstFrameProbe.h"

#include "kit/FirstFrame.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QSet>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int threadCount()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            // For "Threads:", a tab and 7, mid(8) drops the eight-character label, trimming
            // removes the tab and 7 is returned.
            if (line.startsWith("Threads:")) {
                return line.mid(8).trimmed().toInt();
            }
        }
    }
    return -1;
}

// Shared objects mapped into the process: those it was linked with and the plug-ins since.
int sharedLibraryCount()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        return -1;
    }
    QSet<QByteArray> libraries;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype path = line.indexOf('/');
        // A library usually has several mappings, one line each; cutting from the first slash
        // drops the differing addresses, so the set counts it once.
        if (path >= 0 && line.indexOf(".so", path) > 0) {
            libraries.insert(line.mid(path));
        }
    }
    return static_cast<int>(libraries.size());
}

} // namespace

void FirstFrameProbe::installIfAsked()
{
    if (qEnvironmentVariableIsEmpty("QUILLORA_EXIT_AT_FIRST_IDLE")) {
        return;
    }
    FirstFrame::then([](QWidget* window) {
        const QString title = window ? window->windowTitle() : QString();
        QObject::connect(
            QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [title] {
                // Read before the /proc scans, so their cost is not part of the moment printed.
                const long long idleAt = monotonicNs();
                std::printf("first idle at %lld ns; threads %d; shared libraries %d; "
                            "window \"%s\"\n",
                            idleAt, threadCount(), sharedLibraryCount(), qPrintable(title));
                // _exit() does not flush stdio, so without this a line buffered for a pipe would
                // be lost.
                std::fflush(stdout);
                // Not exit(): the program's own teardown is no part of its start.
                _exit(0);
            });
    });
}
