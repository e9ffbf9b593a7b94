// How long the teacher's roster and student detail take to show their lists with a delay
// added to every store round trip: the roster of classes with 1, 30 and 300 students, and
// the detail of students with 1, 30 and 300 tasks of a class of the teacher's. The screens are the
// real ones, against the real server through a delaying proxy, with an empty client cache for every
// run. For contrast, the detail's list loaded one task at a time: the copies, then one load per
// task, all issued at once.
//
//   bench_student_screens [delay-ms] [runs]      defaults: 50 ms, 3 runs

#include "BenchServer.h"
#include "BenchStore.h"
#include "kit/NavigationController.h"
#include "kit/Timing.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"
#include "model/Relation.h"
#include "model/Schema.h"
#include "teacher/StudentListTableViewController.h"
#include "teacher/StudentTeacherViewController.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QList<int> sizes{1, 30, 300};

// The app's store client afresh (empty cache, the kept session) on that address.
struct Sample
{
    QHash<int, QString> classIds;   // students -> class objectId
    QHash<int, QString> studentIds; // tasks -> student objectId
};

// 300 students and a teacher; one class per size with the first `size` students in it;
// students 0, 1 and 2 hold 1, 30 and 300 copies of tasks of the largest class, one in three
// of them completed.
Sample makeSample()
{
    const int most = *std::max_element(sizes.begin(), sizes.end());
    QList<Record> students;
    for (int i = 0; i < most; ++i) {
        students.append(BenchStore::signUp(QStringLiteral("student%1@bench.school").arg(i),
                                           QStringLiteral("Student Number%1").arg(i),
                                           Role::Student));
    }
    const Record teacher = BenchStore::signUp(QStringLiteral("teacher@bench.school"),
                                              QStringLiteral("Tess Bench"), Role::Teacher);
    Sample sample;
    Record largest;
    for (int size : sizes) {
        const Record theClass = BenchStore::makeClass(teacher, students.mid(0, size),
                                                      QStringLiteral("Class of %1").arg(size));
        sample.classIds.insert(size, theClass.objectId());
        largest = size == most ? theClass : largest;
    }
    const QDateTime due = QDateTime::currentDateTimeUtc().addDays(7);
    for (int s = 0; s < sizes.size(); ++s) {
        QList<Record> tasks;
        for (int i = 0; i < sizes.at(s); ++i) {
            Record task(Kind::Task);
            task.set(Key::name, QStringLiteral("Task %1").arg(i));
            task.set(Key::dueDate, due);
            task.set(Key::points, QStringLiteral("10"));
            task.set(Key::teacher, teacher);
            task.set(Key::myClass, largest);
            tasks.append(task);
        }
        BenchStore::saveAll(tasks);
        QList<Record> copies;
        for (int i = 0; i < tasks.size(); ++i) {
            Record copy(Kind::TaskCompletion);
            copy.set(Key::task, tasks.at(i));
            copy.set(Key::isCompleted, i % 3 == 2);
            copy.set(Key::asignee, students.at(s));
            copies.append(copy);
        }
        BenchStore::saveAll(copies);
        sample.studentIds.insert(sizes.at(s), students.at(s).objectId());
    }
    return sample;
}

struct LoadTime
{
    double wallMs;
    double cpuMs; // app, server and proxy together: what the load costs, whatever else runs
};

// Pushes the screen onto a real stack in a shown window; the time until loaded() holds.
LoadTime timeScreen(ViewController* screen, const std::function<bool()>& loaded)
{
    auto* stack = new NavigationController(new ViewController);
    Window window;
    window.setRootViewController(stack);
    window.show();
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = BenchStore::processCpuMs();
    stack->pushViewController(screen, false);
    screen->loadViewIfNeeded();
    BenchStore::waitUntil(loaded);
    return {clock.nsecsElapsed() / 1e6, BenchStore::processCpuMs() - cpuBefore};
}

// The detail's list without the include: the copies, then every task loaded on its own.
double timeOneLoadPerTask(const Record& student)
{
    QElapsedTimer clock;
    clock.start();
    const QList<Record> copies =
        BenchStore::findAll(Query(Kind::TaskCompletion).whereEqual(Key::asignee, student));
    int remaining = static_cast<int>(copies.size());
    for (const Record& copy : copies) {
        ObjectStore::shared().reloadRecord(copy.reference(Key::task),
                                           [&](Record, StoreError) { --remaining; });
    }
    BenchStore::waitUntil([&] { return remaining == 0; });
    return clock.nsecsElapsed() / 1e6;
}

// The screen's one query on its own, without building the list: what the store and the
// network take of the screen's time.
double timeQuery(const Query& query)
{
    QElapsedTimer clock;
    clock.start();
    BenchStore::findAll(query);
    return clock.nsecsElapsed() / 1e6;
}

struct Row
{
    int rows = 0;
    int roundTrips = 0;
    std::vector<double> screen;
    std::vector<double> cpu;
    std::vector<double> query;
    std::vector<double> contrast;
};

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
    return BenchStore::run("bench_student_screens", [&] {
        BenchServer bench{std::chrono::milliseconds(delayMs)};
        std::fprintf(stderr, "setting up 300 accounts, three classes and 331 tasks...\n");
        const Sample sample = bench.setUp([] { return makeSample(); });

        std::printf("Roster: time to a loaded list, %d ms added to every store round trip, "
                    "median of %d runs, empty client cache\n\n",
                    delayMs, runs);
        std::printf(
            "| students | rows shown | round trips | roster (ms) | CPU (ms) | its query alone "
            "(ms) |\n");
        std::printf("|---:|---:|---:|---:|---:|---:|\n");
        for (int size : sizes) {
            Row row;
            for (int run = 0; run < runs; ++run) {
                bench.connectDelayed();
                auto* roster = new StudentListTableViewController;
                roster->myClass = BenchStore::findById(Kind::Class, sample.classIds.value(size));
                const int before = ObjectStore::shared().requestCount();
                const LoadTime timing =
                    timeScreen(roster, [roster] { return roster->hasLoadedStudents; });
                row.roundTrips = ObjectStore::shared().requestCount() - before;
                row.rows = static_cast<int>(roster->students.size());
                BenchStore::requireRows("the roster", size, row.rows, size);
                row.screen.push_back(timing.wallMs);
                row.cpu.push_back(timing.cpuMs);
                bench.connectDelayed();
                const Record theClass =
                    BenchStore::findById(Kind::Class, sample.classIds.value(size));
                row.query.push_back(timeQuery(theClass.relation(Key::students).relationQuery()));
            }
            std::printf("| %d | %d | %d | %.0f | %.0f | %.0f |\n", size, row.rows, row.roundTrips,
                        BenchStore::median(row.screen), BenchStore::median(row.cpu),
                        BenchStore::median(row.query));
            std::fflush(stdout);
        }

        std::printf("\nStudent detail: time to a loaded task list, same conditions (the list shows "
                    "the tasks not completed, two in three)\n\n");
        std::printf(
            "| tasks | rows shown | round trips | student detail (ms) | CPU (ms) | its query "
            "alone (ms) | one load per task (ms) |\n");
        std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
        for (int size : sizes) {
            Row row;
            for (int run = 0; run < runs; ++run) {
                bench.connectDelayed();
                auto* detail = new StudentTeacherViewController;
                detail->student = BenchStore::findById(Kind::User, sample.studentIds.value(size));
                const int before = ObjectStore::shared().requestCount();
                const LoadTime timing =
                    timeScreen(detail, [detail] { return detail->tasksLoaded; });
                row.roundTrips = ObjectStore::shared().requestCount() - before;
                row.rows = static_cast<int>(detail->uncompletedTasks.size());
                BenchStore::requireRows("the student detail", size, row.rows, size - size / 3);
                row.screen.push_back(timing.wallMs);
                row.cpu.push_back(timing.cpuMs);
                bench.connectDelayed();
                const Record student =
                    BenchStore::findById(Kind::User, sample.studentIds.value(size));
                row.query.push_back(timeQuery(Query(Kind::TaskCompletion)
                                                  .whereEqual(Key::asignee, student)
                                                  .include(Key::task)));
                if (run == 0) { // the contrast grows by nature; one run shows it
                    bench.connectDelayed();
                    row.contrast.push_back(timeOneLoadPerTask(
                        BenchStore::findById(Kind::User, sample.studentIds.value(size))));
                }
            }
            std::printf("| %d | %d | %d | %.0f | %.0f | %.0f | %.0f |\n", size, row.rows,
                        row.roundTrips, BenchStore::median(row.screen), BenchStore::median(row.cpu),
                        BenchStore::median(row.query), BenchStore::median(row.contrast));
            std::fflush(stdout);
        }
    });
}
