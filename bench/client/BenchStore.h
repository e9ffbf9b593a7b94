#pragma once

#include "model/Query.h"
#include "model/Record.h"

#include <QList>
#include <QString>
#include <functional>
#include <vector>

// What the app-side benchmarks share: the store's settings and small blocking helpers over
// ObjectStore::shared(), which throw when the store does not answer or refuses.
namespace BenchStore {

inline const QString applicationId = QStringLiteral("BenchApplication0123456789abcdefghijklmn");
inline const QString clientKey = QStringLiteral("BenchClientKey0123456789abcdefghijklmnop");
inline const QString password = QStringLiteral("bench-password");

// Runs the event loop until done() holds.
void waitUntil(const std::function<bool()>& done, int timeoutMs = 120000);
// Signs up (the new user becomes the session user) and returns the user.
Record signUp(const QString& email, const QString& fullName, const QString& role);
void logIn(const QString& email);
// Saves every record at once and waits for all of them.
void saveAll(const QList<Record>& records);
double median(std::vector<double> values);
// Runs the query and waits for its records (none when it fails).
QList<Record> findAll(const Query& query);
Record findById(const QString& kind, const QString& objectId);
// Processor time of the whole program (app, server and proxy together), in milliseconds.
double processCpuMs();

// A class of the teacher's with these students, as their joins leave it: each among the
// class's "students" and with a membership of 0 points. Saved, with its id.
Record makeClass(const Record& teacher, const QList<Record>& students, const QString& name);
// Throws unless the screen shows the rows it should: a figure of an emptier list than the
// table says measures nothing.
void requireRows(const char* screen, int size, int shown, int expected);
// Runs a benchmark's body; a failure (a store that refused, a list that came out short)
// prints why and gives the exit status 1.
int run(const char* program, const std::function<void()>& body);

} // namespace BenchStore
