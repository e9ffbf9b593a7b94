#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

class TestServer;

// Another phone with its own store client: this test program run again as a separate
// process (the test SecondPhone.MarksTheTaskItIsGiven), which logs in, loads one task, says
// it is ready and marks the task when told to go, as the task screen's "Yes" would.
class SecondPhone
{
public:
    SecondPhone(const TestServer& server, const QString& email, const QString& password,
                const QString& taskId, bool wasCompleted);
    ~SecondPhone();
    SecondPhone(const SecondPhone&) = delete;
    SecondPhone& operator=(const SecondPhone&) = delete;

    // Starts the phone and waits until it holds the task.
    bool start();
    // Lets it mark, without waiting.
    void go();
    // Waits until it has marked; true when the marking changed the store.
    bool waitForMarked();

    // Set in the environment of the process.
    static inline const char* const variable = "QUILLORA_SECOND_PHONE";

private:
    QProcess process;
    QByteArray output;
};
