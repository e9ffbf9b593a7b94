// How long "My Tasks" takes to show a student's tasks with a delay added to every store
// round trip, for students with 1, 30 and 300 tasks. The screen is the real one, against
// the real server through a delaying proxy, with an empty client cache for every run, as
// when the student opens the app and then the list. For contrast, the same tasks loaded
// one task per copy (all loads started at once, after the copies).
//
//   bench_my_tasks [delay-ms] [runs]      defaults: 50 ms, 3 runs

#include "BenchServer.h"
#include "BenchStore.h"
#include "kit/NavigationController.h"
#include "kit/Timing.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "student/StudentTasksViewController.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace BenchStore;

namespace {

QString studentEmail(int tasks)
{
    return QStringLiteral("student%1@bench.school").arg(tasks);
}

// A class with the students in it and the largest number of tasks, due over the weeks around
// today; the student of each size holds a copy of the first `size` of them, one in three of
// them completed.
void makeSample(const QList<int>& sizes)
{
    QList<Record> students;
    for (int size : sizes) {
        students.append(
            signUp(studentEmail(size), QStringLiteral("Student Of%1").arg(size), Role::Student));
    }
    const Record teacher =
        signUp(QStringLiteral("teacher@bench.school"), QStringLiteral("Tess Bench"), Role::Teacher);
    const Record theClass = makeClass(teacher, students, QStringLiteral("Bench class"));

    const int most = *std::max_element(sizes.begin(), sizes.end());
    QList<Record> tasks;
    for (int i = 0; i < most; ++i) {
        Record task(Kind::Task);
        task.set(Key::name, QStringLiteral("Task %1").arg(i));
        task.set(Key::description, QStringLiteral("Benchmark task"));
        task.set(Key::points, QStringLiteral("10"));
        task.set(Key::dueDate, QDateTime::currentDateTimeUtc().addSecs((i - most / 2) * 3600));
        task.set(Key::teacher, teacher);
        task.set(Key::myClass, theClass);
        tasks.append(task);
    }
    saveAll(tasks);
    QList<Record> copies;
    for (int s = 0; s < sizes.size(); ++s) {
        for (int i = 0; i < sizes.at(s); ++i) {
            Record copy(Kind::TaskCompletion);
            copy.set(Key::task, tasks.at(i));
            copy.set(Key::isCompleted, i % 3 == 2);
            copy.set(Key::asignee, students.at(s));
            copies.append(copy);
        }
    }
    saveAll(copies);
}

// A fresh client (empty cache) with the student of that size signed in.
void freshClientAs(BenchServer& bench, int size)
{
    bench.connectDelayed();
    logIn(studentEmail(size));
}

struct LoadTime
{
    double wallMs;
    double cpuMs; // app, server and proxy together: what the load costs, whatever else runs
    int rows;     // tasks in the table: the overdue and the uncompleted ones
};

// The real screen, in a real stack, until its lists are whole.
LoadTime timeMyTasks()
{
    auto* root = new ViewController;
    auto* stack = new NavigationController(root);
    Window window;
    window.setRootViewController(stack);
    window.show();
    auto* list = new StudentTasksViewController;
    list->student = ObjectStore::shared().sessionUser();
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = BenchStore::processCpuMs();
    stack->pushViewController(list, false);
    waitUntil([&] { return list->hasLoadedTasks; });
    return {clock.nsecsElapsed() / 1e6, BenchStore::processCpuMs() - cpuBefore,
            static_cast<int>(list->overdueTasks.size() + list->uncompletedTasks.size())};
}

// The copies without their tasks, then one load per task, all started at once.
double timeOneLoadPerTask()
{
    QElapsedTimer clock;
    clock.start();
    QList<Record> copies;
    bool finished = false;
    ObjectStore::shared().findAll(
        Query(Kind::TaskCompletion).whereEqual(Key::asignee, ObjectStore::shared().sessionUser()),
        [&](QList<Record> found, StoreError) {
            copies = found;
            finished = true;
        });
    waitUntil([&] { return finished; });
    int remaining = static_cast<int>(copies.size());
    for (const Record& copy : copies) {
        ObjectStore::shared().loadIfNeededAsync(copy.reference(Key::task),
                                                [&](Record, StoreError) { --remaining; });
    }
    waitUntil([&] { return remaining == 0; });
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int delayMs = argc > 1 ? std::atoi(argv[1]) : 50;
    const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
    Timing::setSpeed(1000.0);
    return BenchStore::run("bench_my_tasks", [&] {
        BenchServer bench{std::chrono::milliseconds(delayMs)};
        const QList<int> sizes = {1, 30, 300};
        std::fprintf(stderr, "setting up 300 tasks and their copies...\n");
        bench.setUp([&] { makeSample(sizes); });

        std::printf("My Tasks: time to a loaded list, %d ms added to every store round trip, "
                    "median of %d runs, empty client cache\n\n",
                    delayMs, runs);
        std::printf(
            "| tasks | rows shown | round trips | My Tasks (ms) | CPU (ms) | one load per task "
            "(ms) |\n");
        std::printf("|---:|---:|---:|---:|---:|---:|\n");
        for (int size : sizes) {
            std::vector<double> screen;
            std::vector<double> cpu;
            std::vector<double> perTask;
            int roundTrips = 0;
            int rows = 0;
            for (int run = 0; run < runs; ++run) {
                freshClientAs(bench, size);
                const int before = ObjectStore::shared().requestCount();
                const LoadTime timing = timeMyTasks();
                rows = timing.rows;
                // The completed third is behind its own button.
                requireRows("My Tasks", size, rows, size - size / 3);
                screen.push_back(timing.wallMs);
                cpu.push_back(timing.cpuMs);
                roundTrips = ObjectStore::shared().requestCount() - before;
                freshClientAs(bench, size);
                perTask.push_back(timeOneLoadPerTask());
            }
            std::printf("| %d | %d | %d | %.0f | %.0f | %.0f |\n", size, rows, roundTrips,
                        median(screen), median(cpu), median(perTask));
            std::fflush(stdout);
        }
    });
}
