/*
 * Turns the store's callback-style calls into blocking ones. A helper starts its requests, lets
 * the callbacks record the outcome in local variables, and runs the Qt event loop in waitUntil
 * until they have reported. The saving and signing-in helpers then throw the error they kept,
 * while findAll drops it and hands back what it got. makeClass is built on these helpers, and run
 * turns whatever they throw into an exit status.
 */
#include "BenchStore.h"

#include "model/ObjectStore.h"
#include "model/Relation.h"
#include "model/Schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>

namespace BenchStore {

// done() is tested before the clock, so a condition that already holds returns without handling an
// event.
void waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Sleeps until something happens rather than polling: a polling loop takes a core
    // from the server it measures. The timer only wakes the loop to check the time-out.
    QTimer wakeUp;
    // Without this tick, a store that never answers could leave processEvents asleep for good;
    // with it the time-out is noticed about 100 ms late at worst.
    wakeUp.start(100);
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            throw std::runtime_error("timed out waiting for the store");
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

Record signUp(const QString& email, const QString& fullName, const QString& role)
{
    bool finished = false;
    StoreError failure;
    ObjectStore::shared().signUpUser(email, password,
                                     {{Key::fullName, fullName}, {Key::role, role}},
                                     [&](bool, StoreError error) {
                                         failure = error;
                                         finished = true;
                                     });
    waitUntil([&] { return finished; });
    if (failure) {
        throw std::runtime_error(failure.message().toStdString());
    }
    // The callback brings only a success flag, so the new user is read from the session.
    return ObjectStore::shared().sessionUser();
}

void logIn(const QString& email)
{
    bool finished = false;
    StoreError failure;
    ObjectStore::shared().logInUser(email, password, [&](Record, StoreError error) {
        failure = error;
        finished = true;
    });
    waitUntil([&] { return finished; });
    if (failure) {
        throw std::runtime_error(failure.message().toStdString());
    }
}

void saveAll(const QList<Record>& records)
{
    // Counts down once per answer, failed or not, so an error doesn't cut the wait short. Of
    // several errors the last to arrive is thrown. An empty list returns at once.
    int remaining = static_cast<int>(records.size());
    StoreError failure;
    for (const Record& record : records) {
        ObjectStore::shared().saveRecord(record, [&](bool, StoreError error) {
            if (error) {
                failure = error;
            }
            --remaining;
        });
    }
    waitUntil([&] { return remaining == 0; });
    if (failure) {
        throw std::runtime_error(failure.message().toStdString());
    }
}

// Sorts its own copy and needs at least one value. An even count gives the upper of the middle
// two: 10, 20, 30, 40 gives index 2, which is 30.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QList<Record> findAll(const Query& query)
{
    QList<Record> result;
    bool finished = false;
    ObjectStore::shared().findAll(query, [&](QList<Record> found, StoreError) {
        result = found;
        finished = true;
    });
    waitUntil([&] { return finished; });
    return result;
}

Record findById(const QString& kind, const QString& objectId)
{
    // value(0) gives a default-made Record when nothing matched, where at(0) would need a row to
    // exist.
    return findAll(Query(kind).whereEqual(Key::objectId, objectId)).value(0);
}

double processCpuMs()
{
    // Counts the time of all threads, so two busy for 10 ms add 20. Only the difference between
    // two readings is of use.
    return std::clock() * 1000.0 / CLOCKS_PER_SEC;
}

Record makeClass(const Record& teacher, const QList<Record>& students, const QString& name)
{
    Record theClass(Kind::Class);
    theClass.set(Key::name, name);
    theClass.set(Key::teacher, teacher);
    for (const Record& student : students) {
        theClass.relation(Key::students).relationAdd(student);
    }
    // The class goes first because the memberships saved below point at it.
    saveAll({theClass});
    QList<Record> memberships;
    for (const Record& student : students) {
        Record membership(Kind::ClassMember);
        membership.set(Key::theClass, theClass);
        membership.set(Key::theStudent, student);
        membership.set(Key::pointsEarned, 0);
        memberships.append(membership);
    }
    saveAll(memberships);
    return theClass;
}

void requireRows(const char* screen, int size, int shown, int expected)
{
    // Too many rows fail as well as too few.
    if (shown != expected) {
        throw std::runtime_error(std::string(screen) + " at " + std::to_string(size) + " showed " +
                                 std::to_string(shown) + " rows, not " + std::to_string(expected));
    }
}

int run(const char* program, const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& failure) {
        // Puts the table rows printed so far ahead of the error when both streams go to the same
        // place.
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", program, failure.what());
        return 1;
    }
    return 0;
}

} // namespace BenchStore
