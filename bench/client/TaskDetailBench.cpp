// How long the teacher's task detail takes to show its assignee list with a delay added
// to every store round trip, for tasks with 1, 30 and 300 assignees. The screen is the
// real one, against the real server through a delaying proxy, with an empty client cache
// for every run, as when the teacher opens the task for the first time. For contrast, the
// same list loaded one account at a time (one blocking load per assignee).
//
//   bench_task_detail [delay-ms] [runs]      defaults: 50 ms, 3 runs

#include "BenchServer.h"
#include "BenchStore.h"
#include "kit/NavigationController.h"
#include "kit/Timing.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "teacher/TaskViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

using namespace BenchStore;

namespace {

struct Sample
{
    QList<int> sizes;
    QHash<int, QString> taskIds; // assignees -> task objectId
};

// Students with accounts in the teacher's class, and one task of the class per size handed
// to the first `size` of them.
Sample makeSample(const QList<int>& sizes)
{
    const int most = *std::max_element(sizes.begin(), sizes.end());
    QList<Record> students;
    for (int i = 0; i < most; ++i) {
        students.append(signUp(QStringLiteral("student%1@bench.school").arg(i),
                               QStringLiteral("Student Number%1").arg(i), Role::Student));
    }
    const Record teacher =
        signUp(QStringLiteral("teacher@bench.school"), QStringLiteral("Tess Bench"), Role::Teacher);
    const Record theClass = makeClass(teacher, students, QStringLiteral("Bench class"));

    Sample sample;
    sample.sizes = sizes;
    for (int size : sizes) {
        Record task(Kind::Task);
        task.set(Key::name, QStringLiteral("Task for %1").arg(size));
        task.set(Key::description, QStringLiteral("Benchmark task"));
        task.set(Key::points, QStringLiteral("10"));
        task.set(Key::teacher, teacher);
        task.set(Key::myClass, theClass);
        saveAll({task});
        QList<Record> copies;
        for (int i = 0; i < size; ++i) {
            Record copy(Kind::TaskCompletion);
            copy.set(Key::task, task);
            copy.set(Key::isCompleted, i % 3 == 0);
            copy.set(Key::asignee, students.at(i));
            copies.append(copy);
        }
        saveAll(copies);
        sample.taskIds.insert(size, task.objectId());
    }
    return sample;
}

// A fresh client (empty cache, the teacher's kept session) holding the task, as when the
// teacher opens the app and then the task.
Record freshClientWithTask(BenchServer& bench, const QString& taskId)
{
    bench.connectDelayed();
    return findById(Kind::Task, taskId);
}

struct Shown
{
    double ms;
    int rows; // assignees listed, completed or not
};

// The real screen, in a real stack, until its list is whole.
Shown timeTaskDetail(const Record& task)
{
    auto* root = new ViewController;
    auto* stack = new NavigationController(root);
    Window window;
    window.setRootViewController(stack);
    window.show();
    auto* detail = new TaskViewController;
    detail->task = task;
    QElapsedTimer clock;
    clock.start();
    stack->pushViewController(detail, false);
    detail->loadViewIfNeeded();
    waitUntil([&] { return detail->hasLoadedStudents; });
    const double ms = clock.nsecsElapsed() / 1e6;
    return {ms,
            static_cast<int>(detail->incompleteStudents.size() + detail->completedStudents.size())};
}

// One blocking account load per assignee: the list without the include, for contrast.
double timeOneLoadPerAssignee(const Record& task)
{
    QElapsedTimer clock;
    clock.start();
    QList<Record> copies;
    bool finished = false;
    ObjectStore::shared().findAll(Query(Kind::TaskCompletion).whereEqual(Key::task, task),
                                  [&](QList<Record> found, StoreError) {
                                      copies = found;
                                      finished = true;
                                  });
    waitUntil([&] { return finished; });
    for (const Record& copy : copies) {
        ObjectStore::shared().loadIfNeeded(copy.reference(Key::asignee));
    }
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
    return BenchStore::run("bench_task_detail", [&] {
        BenchServer bench{std::chrono::milliseconds(delayMs)};
        std::fprintf(stderr, "setting up 300 accounts in a class and three tasks...\n");
        const Sample sample = bench.setUp([] { return makeSample({1, 30, 300}); });

        std::printf("Task detail: time to a loaded assignee list, %d ms added to every store "
                    "round trip, median of %d runs, empty client cache\n\n",
                    delayMs, runs);
        std::printf("| assignees | rows shown | round trips | task detail (ms) | one load per "
                    "assignee (ms) |\n");
        std::printf("|---:|---:|---:|---:|---:|\n");
        for (int size : sample.sizes) {
            std::vector<double> screen;
            std::vector<double> perAssignee;
            int roundTrips = 0;
            int rows = 0;
            for (int run = 0; run < runs; ++run) {
                Record task = freshClientWithTask(bench, sample.taskIds.value(size));
                const int before = ObjectStore::shared().requestCount();
                const Shown shown = timeTaskDetail(task);
                screen.push_back(shown.ms);
                rows = shown.rows;
                requireRows("the task detail", size, rows, size);
                roundTrips = ObjectStore::shared().requestCount() - before;
                // The contrast is slow by nature; one run is enough to show its growth.
                if (run == 0) {
                    Record again = freshClientWithTask(bench, sample.taskIds.value(size));
                    perAssignee.push_back(timeOneLoadPerAssignee(again));
                }
            }
            std::printf("| %d | %d | %d | %.0f | %.0f |\n", size, rows, roundTrips, median(screen),
                        median(perAssignee));
            std::fflush(stdout);
        }
    });
}
