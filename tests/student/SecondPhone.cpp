/*
 * Runs this test program a second time as a child process, so that a task can be marked by a store
 * client that shares no memory with the test. The constructor packs the connection and task into
 * one environment variable; start launches the child and waits for "ready" on its output; go
 * writes the line the child is blocked on; waitForMarked judges the child by its exit code. They
 * have to be called in that order.
 */
#include "SecondPhone.h"

#include "TestServer.h"
#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "student/TaskMarking.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>
#include <string>

SecondPhone::SecondPhone(const TestServer& server, const QString& email, const QString& password,
                         const QString& taskId, bool wasCompleted)
{
    // The test below reads these same keys back, so a key renamed here must be renamed there too.
    const QJsonObject settings{{"url", server.url().toString()},
                               {"applicationId", server.applicationId()},
                               {"clientKey", server.clientKey()},
                               {"email", email},
                               {"password", password},
                               {"task", taskId},
                               {"wasCompleted", wasCompleted}};
    // The child starts from this process's environment, with one variable added, so that it finds
    // its libraries and settings as this one does.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable),
                       QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact)));
    process.setProcessEnvironment(environment);
    // Error output stays apart from the output searched for "ready" and is read separately for the
    // failure messages.
    process.setProcessChannelMode(QProcess::SeparateChannels);
}

SecondPhone::~SecondPhone()
{
    // A test that ends early leaves the child blocked on its input, so it is killed here.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
    }
}

bool SecondPhone::start()
{
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=SecondPhone.MarksTheTaskItIsGiven")});
    const bool ready = QTest::qWaitFor(
        [&] {
            // Output is gathered across reads, because "ready" may arrive in pieces.
            output += process.readAllStandardOutput();
            return output.contains("ready") || process.state() == QProcess::NotRunning;
        },
        TestServer::waitMs);
    // The wait also ends when the child has exited, so the state is checked again.
    if (!ready || process.state() != QProcess::Running) {
        ADD_FAILURE() << "the second phone did not get ready:\n"
                      << output.toStdString() << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

void SecondPhone::go()
{
    process.write("go\n");
    // Pushes the bytes out now, without needing the event loop to run.
    process.waitForBytesWritten(1000);
}

bool SecondPhone::waitForMarked()
{
    // It may have finished already, while the test ran the event loop.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(TestServer::waitMs)) {
        ADD_FAILURE() << "the second phone did not finish";
        return false;
    }
    // A failed expectation in the child reaches this process as a non-zero exit code.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        output += process.readAllStandardOutput();
        ADD_FAILURE() << "the second phone failed:\n"
                      << output.toStdString() << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

namespace {

// Returns void because ASSERT_TRUE needs that; a timeout leaves this helper, not the calling test.
template <typename Done> void waitFor(const Done& done)
{
    ASSERT_TRUE(QTest::qWaitFor(done, TestServer::waitMs)) << "the store did not answer";
}

} // namespace

// The second phone's side, run only in the process SecondPhone starts.
TEST(SecondPhone, MarksTheTaskItIsGiven)
{
    // In an ordinary run nobody would write "go", and the read below would wait on the terminal.
    if (qEnvironmentVariableIsEmpty(SecondPhone::variable)) {
        GTEST_SKIP() << "runs only as a second phone, started by a test";
    }
    const QJsonObject settings = QJsonDocument::fromJson(qgetenv(SecondPhone::variable)).object();
    QTemporaryDir folder;
    ObjectStore& store = ObjectStore::shared();
    store.configure(QUrl(settings["url"].toString()), settings["applicationId"].toString(),
                    settings["clientKey"].toString(), folder.path());
    store.enableLocalCaching();

    bool loggedIn = false;
    store.logInUser(settings["email"].toString(), settings["password"].toString(),
                    [&](Record user, StoreError) { loggedIn = !user.isNull(); });
    waitFor([&] { return loggedIn; });
    Record task;
    store.findFirst(Query(Kind::Task).whereEqual(Key::objectId, settings["task"].toString()),
                    [&](Record found, StoreError) { task = found; });
    waitFor([&] { return !task.isNull(); });

    // endl flushes; a piped "ready" left in the buffer would keep the parent waiting.
    std::cout << "ready" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    // A closed input gives an empty line, which fails here before anything is marked.
    ASSERT_EQ(line, "go");

    bool finished = false;
    // Starts as Failed, so that Marked can come from the callback alone.
    TaskMarking::Outcome outcome = TaskMarking::Outcome::Failed;
    TaskMarking::markTask(task, settings["wasCompleted"].toBool(),
                          [&](TaskMarking::Outcome result, StoreError) {
                              outcome = result;
                              finished = true;
                          });
    waitFor([&] { return finished; });
    EXPECT_EQ(outcome, TaskMarking::Outcome::Marked);
    store.resetForTesting();
}
