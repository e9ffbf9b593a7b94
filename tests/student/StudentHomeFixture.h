#pragma once

#include "TestServer.h"
#include "kit/NavigationController.h"
#include "kit/Window.h"
#include "model/Record.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

class AlertView;
class StudentHomeViewController;
class TextFieldPopUp;

// The student's home against a real store: a teacher's class to join, a student (with a
// parent link when asked) signed in, and the home as the root of the student's stack in a
// shown window, with the app's segue table and timers running fast.
class StudentHomeFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Signs up someone new, who becomes the session user.
    Record signUp(const QString& fullName, const QString& role, QString* email = nullptr);
    // A teacher's class; the teacher stays signed in until signUpStudent.
    Record makeClass(const QString& name, const QString& code, const QString& classType = "Math");
    Record addTask(const Record& theClass, const QString& name, bool forStudents, bool forParents,
                   const QDateTime& due = QDateTime::currentDateTimeUtc().addDays(7));
    // The student, signed in at the end; with a parent name, a parent linked to the student.
    Record signUpStudent(const QString& fullName = "Sam Lee", const QString& parentName = {});
    // Puts the student in classes as a past join would have (both relations).
    void enrol(const QList<Record>& classes);

    // The home in a new window, once its classes and picture have loaded.
    StudentHomeViewController* openHome();
    // A second phone of the same student: another window with another home.
    StudentHomeViewController* openSecondHome();

    // The join pop-up, opened by the grid's last item.
    TextFieldPopUp* openJoin(StudentHomeViewController* screen);
    static void typeCode(TextFieldPopUp* popUp, const QString& code);
    static void pressJoin(TextFieldPopUp* popUp);
    // Waits for the join to end: "" on success, else the error line's text.
    // The pop-up is guarded from before the join was pressed: it closes itself on success.
    static QString joinResult(const QPointer<TextFieldPopUp>& popUp);

    // What the grid shows, in order.
    static QStringList gridLabels(StudentHomeViewController* screen);
    AlertView* waitForAlert();
    template <typename Screen> Screen* waitForTop(int timeoutMs = 5000)
    {
        Screen* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                found = dynamic_cast<Screen*>(window->visibleViewController());
                return found && found->appearance() == ViewController::Appearance::Appeared;
            },
            timeoutMs);
        return shown ? found : nullptr;
    }

    QList<Record> membershipsOf(const Record& theClass);
    QList<Record> copiesOf(const Record& task);
    QList<Record> classesOf(const Record& user);
    QList<Record> studentsOf(const Record& theClass);

    TestServer server;
    Record teacher;
    Record student;
    Record parent;
    std::unique_ptr<Window> window;
    std::unique_ptr<Window> secondWindow;
    NavigationController* stack = nullptr;
    StudentHomeViewController* home = nullptr;

    static inline const QString password = QStringLiteral("secret-pass");

private:
    StudentHomeViewController* openHomeIn(std::unique_ptr<Window>& host);

    int accounts = 0;
    QString studentEmail;
};
