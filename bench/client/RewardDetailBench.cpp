// How long the teacher's reward detail takes to show who wants the reward, with a delay
// added to every store round trip, for rewards wanted by 1, 30 and 300 students. The
// screen is the real one, against the real server through a delaying proxy, with an empty
// client cache for every run, as when the teacher opens the reward for the first time.
//
//   bench_reward_detail [delay-ms] [runs]      defaults: 50 ms, 3 runs

#include "BenchServer.h"
#include "BenchStore.h"
#include "kit/NavigationController.h"
#include "kit/Timing.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "teacher/RewardViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Sample
{
    QList<int> sizes;
    QHash<int, QPair<QString, QString>> ids; // wanting students -> (reward, class) objectIds
};

// Students with accounts, and per size a class whose reward the first `size` of them want
// (one membership each: a student wants one reward per class).
Sample makeSample(const QList<int>& sizes)
{
    const int most = *std::max_element(sizes.begin(), sizes.end());
    for (int i = 0; i < most; ++i) {
        BenchStore::signUp(QStringLiteral("student%1@bench.school").arg(i),
                           QStringLiteral("Student Number%1").arg(i), Role::Student);
    }
    const QList<Record> students =
        BenchStore::findAll(Query::userQuery().whereEqual(Key::role, Role::Student));
    BenchStore::signUp(QStringLiteral("teacher@bench.school"), QStringLiteral("Tess Bench"),
                       Role::Teacher);

    Sample sample;
    sample.sizes = sizes;
    for (int size : sizes) {
        Record theClass(Kind::Class);
        theClass.set(Key::name, QStringLiteral("Class of %1").arg(size));
        theClass.set(Key::teacher, ObjectStore::shared().sessionUser());
        Record reward(Kind::Reward);
        reward.set(Key::title, QStringLiteral("Reward for %1").arg(size));
        reward.set(Key::description, QStringLiteral("Benchmark reward"));
        reward.set(Key::pointsRequired, 100);
        reward.set(Key::class_, theClass);
        BenchStore::saveAll({reward});
        QList<Record> memberships;
        for (int i = 0; i < size; ++i) {
            Record membership(Kind::ClassMember);
            membership.set(Key::theClass, theClass);
            membership.set(Key::theStudent, students.at(i));
            membership.set(Key::pointsEarned, i);
            membership.set(Key::desiredReward, reward);
            memberships.append(membership);
        }
        BenchStore::saveAll(memberships);
        sample.ids.insert(size, {reward.objectId(), theClass.objectId()});
    }
    return sample;
}

// The real screen, in a real stack, until both lists are whole; a fresh client (empty
// cache, the teacher's kept session) holds the reward and its class, as when the teacher
// opens the app and then the reward.
struct Shown
{
    double ms;
    int rows; // students who want the reward
};

Shown timeRewardDetail(const Record& reward, const Record& theClass)
{
    auto* root = new ViewController;
    auto* stack = new NavigationController(root);
    Window window;
    window.setRootViewController(stack);
    window.show();
    auto* detail = new RewardViewController;
    detail->reward = reward;
    detail->myClass = theClass;
    QElapsedTimer clock;
    clock.start();
    stack->pushViewController(detail, false);
    detail->loadViewIfNeeded();
    BenchStore::waitUntil([&] { return detail->hasLoadedStudents; });
    return {clock.nsecsElapsed() / 1e6, static_cast<int>(detail->wantsStudents.size())};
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
    return BenchStore::run("bench_reward_detail", [&] {
        BenchServer bench{std::chrono::milliseconds(delayMs)};
        std::fprintf(stderr, "setting up 300 accounts and three rewards...\n");
        const Sample sample = bench.setUp([] { return makeSample({1, 30, 300}); });

        std::printf("Reward detail: time to loaded claimed and wanting lists, %d ms added to every "
                    "store round trip, median of %d runs, empty client cache\n\n",
                    delayMs, runs);
        std::printf("| wanting students | rows shown | round trips | reward detail (ms) |\n");
        std::printf("|---:|---:|---:|---:|\n");
        for (int size : sample.sizes) {
            std::vector<double> screen;
            int roundTrips = 0;
            int rows = 0;
            for (int run = 0; run < runs; ++run) {
                bench.connectDelayed();
                const Record reward =
                    BenchStore::findById(Kind::Reward, sample.ids.value(size).first);
                const Record theClass =
                    BenchStore::findById(Kind::Class, sample.ids.value(size).second);
                const int before = ObjectStore::shared().requestCount();
                const Shown shown = timeRewardDetail(reward, theClass);
                screen.push_back(shown.ms);
                rows = shown.rows;
                BenchStore::requireRows("the reward detail", size, rows, size);
                roundTrips = ObjectStore::shared().requestCount() - before;
            }
            std::printf("| %d | %d | %d | %.0f |\n", size, rows, roundTrips,
                        BenchStore::median(screen));
            std::fflush(stdout);
        }
    });
}
