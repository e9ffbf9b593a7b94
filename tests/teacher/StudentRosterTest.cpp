// The class roster and one student's detail, reached from the teacher home's "Students"
// button: the order of the roster, the student's incomplete tasks from every class, the
// picture, and the way on to a task.

#include "TeacherWorkspace.h"
#include "kit/Button.h"
#include "kit/Fonts.h"
#include "kit/ImageView.h"
#include "kit/Images.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/Screenshot.h"
#include "kit/TableView.h"
#include "kit/TableViewCell.h"
#include "model/ObjectStore.h"
#include "model/Schema.h"
#include "teacher/StudentListTableViewController.h"
#include "teacher/StudentTeacherViewController.h"
#include "teacher/TaskViewController.h"
#include "teacher/TeacherHomeViewController.h"
#include "views/StudentTableViewCell.h"

#include <QBuffer>
#include <QImage>
#include <QLocale>
#include <QScopeGuard>

namespace {

QStringList rosterNames(TableView* table)
{
    QStringList names;
    for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
        auto* cell = dynamic_cast<StudentTableViewCell*>(table->cellForRowAtIndexPath({0, row}));
        names << (cell ? cell->nameLabel()->text() : QStringLiteral("<none>"));
    }
    return names;
}

// "name | detail" per row, sorted: the rows come in the store's order.
QStringList taskRows(TableView* table)
{
    QStringList rows;
    for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
        TableViewCell* cell = table->cellForRowAtIndexPath({0, row});
        rows << (cell ? cell->textLabel()->text() + " | " + cell->detailTextLabel()->text()
                      : QStringLiteral("<none>"));
    }
    rows.sort();
    return rows;
}

QDateTime on(int month, int day)
{
    return QDateTime(QDate(2026, month, day), QTime(15, 30), Qt::LocalTime);
}

} // namespace

class StudentRosterTest : public TeacherWorkspace
{
protected:
    // The roster's row of that student, tapped; waits for the detail's tasks.
    StudentTeacherViewController* openStudent(StudentListTableViewController* roster,
                                              const Record& student)
    {
        int row = -1; // by id: the student may be an instance from before a restart
        for (int i = 0; i < roster->students.size(); ++i) {
            if (roster->students.at(i).objectId() == student.objectId()) {
                row = i;
            }
        }
        EXPECT_GE(row, 0);
        roster->tableView->tapRowAtIndexPath({0, row});
        auto* detail = dynamic_cast<StudentTeacherViewController*>(stack->topViewController());
        EXPECT_NE(detail, nullptr);
        if (detail) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return detail->tasksLoaded; }));
        }
        return detail;
    }

    // A second class, of another teacher, with the student in it; the teacher of this
    // workspace is signed in again afterwards.
    Record otherClassWith(const Record& student)
    {
        QString email;
        const Record otherTeacher = signUp(QStringLiteral("Hal History"), Role::Teacher, &email);
        Record other(Kind::Class);
        other.set(Key::name, QStringLiteral("History"));
        other.set(Key::teacher, otherTeacher);
        other.set(Key::classCode, QStringLiteral("HISTO"));
        other.set(Key::classType, ClassType::History);
        other.relation(Key::students).relationAdd(student);
        server.save(other);
        server.logIn(teacherEmail, password);
        return other;
    }
};

// By last name as people sort names: whatever the first names, without regard to case (a
// small "al" before "Lin", "brown" before "Zed"), accented letters with their base letter,
// a one-word name by that word, and two of one last name by their first names.
TEST_F(StudentRosterTest, SortsByLastNameAsPeopleDo)
{
    // The collation is the language's: the device's, here English.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    makeClass({{QStringLiteral("Zack Abbott"), {}},
               {QStringLiteral("Bob Zed"), {}},
               {QStringLiteral("Dan brown"), {}},
               {QStringLiteral("Cher"), {}},
               {QStringLiteral("Eve Émile"), {}},
               {QStringLiteral("Amy Lin"), {}},
               {QStringLiteral("Al al"), {}},
               {QStringLiteral("Abe Lin"), {}}});
    auto* roster = openRoster(false);
    ASSERT_NE(roster, nullptr);
    EXPECT_EQ(roster->title(), "Students");
    ASSERT_FALSE(roster->hasLoadedStudents);
    EXPECT_EQ(rosterNames(roster->tableView), QStringList({"Loading users..."}));
    roster->tableView->tapRowAtIndexPath({0, 0}); // nobody to open yet
    EXPECT_EQ(stack->topViewController(), roster);

    ASSERT_TRUE(QTest::qWaitFor([&] { return roster->hasLoadedStudents; }));
    EXPECT_EQ(rosterNames(roster->tableView),
              QStringList({"Zack Abbott", "Al al", "Dan brown", "Cher", "Eve Émile", "Abe Lin",
                           "Amy Lin", "Bob Zed"}));
    Screenshot::save(window.get(), QStringLiteral("student-roster"));
}

TEST_F(StudentRosterTest, ClassNobodyJoinedShowsAnEmptyRoster)
{
    makeClass({});
    auto* roster = openRoster();
    ASSERT_NE(roster, nullptr);
    EXPECT_EQ(roster->tableView->numberOfRowsInSection(0), 0);
}

// The students and their points come with two queries sent together, and a row opens that
// student.
TEST_F(StudentRosterTest, LoadsInOneRoundTripAndARowOpensItsStudent)
{
    makeUsualClass();
    Record annInClass = memberships.value(students.at(0));
    annInClass.set(Key::pointsEarned, 12);
    ASSERT_TRUE(server.save(annInClass));
    server.restartClient();
    auto* teacherHome = showHome();
    ASSERT_NE(teacherHome, nullptr);
    const int before = ObjectStore::shared().requestCount();
    QTest::mouseClick(teacherHome->studentsButton, Qt::LeftButton);
    auto* roster = waitForTop<StudentListTableViewController>();
    ASSERT_NE(roster, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return roster->hasLoadedStudents; }));
    EXPECT_EQ(ObjectStore::shared().requestCount() - before, 2); // students, memberships
    EXPECT_EQ(rosterNames(roster->tableView), QStringList({"Dee Fox", "Ann Lee", "Cal Moss"}));
    // Each student's points in the class, from the memberships the students came with.
    QStringList points;
    for (int row = 0; row < 3; ++row) {
        points << static_cast<StudentTableViewCell*>(
                      roster->tableView->cellForRowAtIndexPath({0, row}))
                      ->detailLabel()
                      ->text();
    }
    EXPECT_EQ(points, QStringList({"0 points", "12 points", "0 points"}));

    auto* detail = openStudent(roster, students.at(2));
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->student.objectId(), students.at(2).objectId());
    EXPECT_EQ(detail->title(), "Dee");
    tapBackButton();
    ASSERT_EQ(waitForTop<StudentListTableViewController>(), roster);
    EXPECT_FALSE(roster->tableView->indexPathForSelectedRow().has_value());
}

// The student's own copies in the teacher's class; the parent's copy of a task and the
// completed tasks are not listed, nor the tasks of another teacher's class, which the store
// keeps to that class. The tasks come with the copies in one round trip.
TEST_F(StudentRosterTest, StudentDetailShowsTheIncompleteTasksOfTheTeachersClass)
{
    makeSmallClass();
    const Record ann = students.at(0);
    const Record history = otherClassWith(ann);
    const Record essay = addTask(QStringLiteral("Essay"), on(12, 18));
    const Record quiz = addTask(QStringLiteral("Quiz"), on(11, 2));
    const Record poster =
        server.makeRecord(Kind::Task, {{Key::name, QStringLiteral("Poster")},
                                       {Key::dueDate, on(1, 5)},
                                       {Key::points, QStringLiteral("20")},
                                       {Key::myClass, QVariant::fromValue(history)}});
    addCopy(essay, ann, false);
    addCopy(quiz, ann, true);
    addCopy(poster, ann, false);
    addCopy(essay, parentsOf[ann].first(), false, ann);
    addCopy(essay, students.at(1), false);
    server.restartClient();

    auto* roster = openRoster();
    ASSERT_NE(roster, nullptr);
    const int before = ObjectStore::shared().requestCount();
    roster->tableView->tapRowAtIndexPath({0, 0}); // Ann Lee, before Ben Roe
    auto* detail = dynamic_cast<StudentTeacherViewController*>(stack->topViewController());
    ASSERT_NE(detail, nullptr);
    ASSERT_EQ(detail->student.objectId(), ann.objectId());
    ASSERT_FALSE(detail->tasksLoaded);
    EXPECT_EQ(detail->tableView->cellForRowAtIndexPath({0, 0})->textLabel()->text(),
              "Loading tasks...");
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->tasksLoaded && detail->hasLoadedMember; }));
    // The copies with their tasks, and the membership with its class; Ann has no picture.
    EXPECT_EQ(ObjectStore::shared().requestCount() - before, 2);

    EXPECT_EQ(detail->title(), "Ann");
    EXPECT_EQ(detail->nameLabel->text(), "Ann Lee");
    EXPECT_EQ(detail->nameLabel->fontAt(2), Fonts::named("Avenir-Heavy", 32));
    EXPECT_EQ(detail->nameLabel->fontAt(3), Fonts::named("Avenir-Book", 32));
    EXPECT_EQ(detail->tableView->headerTitleForSection(0), "Incomplete Tasks");
    EXPECT_EQ(taskRows(detail->tableView), QStringList({"Essay | Due: 12/18"}));
    ASSERT_EQ(detail->completedTasks.size(), 1);
    EXPECT_EQ(detail->completedTasks.first().objectId(), quiz.objectId());
    Screenshot::save(window.get(), QStringLiteral("student-detail"));
}

TEST_F(StudentRosterTest, OnlyCompletedTasksShowTheHeaderAndNoRows)
{
    makeSmallClass();
    const Record ann = students.at(0);
    addCopy(addTask(QStringLiteral("Essay"), on(12, 18)), ann, true);
    auto* roster = openRoster();
    ASSERT_NE(roster, nullptr);
    auto* detail = openStudent(roster, ann);
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->tableView->headerTitleForSection(0), "Incomplete Tasks");
    EXPECT_EQ(detail->tableView->numberOfRowsInSection(0), 0);
    EXPECT_EQ(detail->completedTasks.size(), 1);
}

// A copy whose task was deleted since, or that names no task, does not hold the list
// up: there is nothing left to do for it, so it is not listed.
TEST_F(StudentRosterTest, CopiesWithoutATaskAreLeftOutAndTheListStillLoads)
{
    makeSmallClass();
    const Record ann = students.at(0);
    addCopy(addTask(QStringLiteral("Essay"), on(12, 18)), ann, false);
    const Record gone = addTask(QStringLiteral("Gone"), on(12, 19));
    addCopy(gone, ann, false);
    server.makeRecord(Kind::TaskCompletion,
                      {{Key::asignee, QVariant::fromValue(ann)}, {Key::isCompleted, false}});
    ASSERT_TRUE(server.remove(gone));
    server.restartClient();

    auto* roster = openRoster();
    ASSERT_NE(roster, nullptr);
    auto* detail = openStudent(roster, ann);
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(taskRows(detail->tableView), QStringList({"Essay | Due: 12/18"}));
}

// The student's picture, once loaded, cropped to a circle; without one, the layout's.
TEST_F(StudentRosterTest, PictureIsRoundOnceLoadedElseTheLayoutsStays)
{
    makeSmallClass();
    QImage red(16, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    QString email;
    Record eve = signUp(QStringLiteral("Eve Ash"), Role::Student, &email);
    StoredFile file(FileName::profilePic, bytes);
    bool stored = false;
    ObjectStore::shared().saveFile(file, [&](bool ok, StoreError) { stored = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored; }));
    eve.set(Key::profilePic, file);
    server.save(eve);
    server.logIn(teacherEmail, password);
    myClass.relation(Key::students).relationAdd(eve);
    server.save(myClass);
    server.restartClient();

    auto* roster = openRoster();
    ASSERT_NE(roster, nullptr);
    auto* withPicture = openStudent(roster, eve);
    ASSERT_NE(withPicture, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QImage shown = withPicture->profPic->image().toImage();
        return shown.pixelColor(shown.width() / 2, shown.height() / 2) == QColor(Qt::red);
    }));
    const Layer* look = Layer::find(withPicture->profPic);
    ASSERT_NE(look, nullptr);
    EXPECT_TRUE(look->masksToBounds());
    EXPECT_EQ(look->cornerRadius(), withPicture->profPic->width() / 2.0);

    tapBackButton();
    ASSERT_EQ(waitForTop<StudentListTableViewController>(), roster);
    auto* without = openStudent(roster, students.at(1));
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(without->profPic->image().toImage(), Images::named("noProfPic.png").toImage());
}

// A task row opens the teacher's task detail for that task; back again, no row is chosen.
TEST_F(StudentRosterTest, ATaskOpensTheTeachersTaskDetail)
{
    makeSmallClass();
    const Record ann = students.at(0);
    const Record essay = addTask(QStringLiteral("Essay"), on(12, 18));
    addCopy(essay, ann, false);
    auto* roster = openRoster();
    ASSERT_NE(roster, nullptr);
    auto* detail = openStudent(roster, ann);
    ASSERT_NE(detail, nullptr);
    ASSERT_EQ(detail->tableView->numberOfRowsInSection(0), 1);
    detail->tableView->tapRowAtIndexPath({0, 0});
    auto* taskDetail = waitForTop<TaskViewController>();
    ASSERT_NE(taskDetail, nullptr);
    EXPECT_EQ(taskDetail->task, essay);
    EXPECT_EQ(taskDetail->title(), "Essay");
    tapBackButton();
    ASSERT_EQ(waitForTop<StudentTeacherViewController>(), detail);
    EXPECT_FALSE(detail->tableView->indexPathForSelectedRow().has_value());
}
