/*
 * Makes accounts, classes and tasks on a test server and opens the student's home over them. Since
 * a sign-up changes the session user, tests make classes first, then call signUpStudent, enrol and
 * openHome in that order; the home loads for whoever is signed in. The join helpers work the
 * pop-up as a student would, by clicks and keys, and the last four methods query the server for
 * what was really stored.
 */
#include "StudentHomeFixture.h"

#include "app/SegueTable.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/CollectionView.h"
#include "kit/ImagePicker.h"
#include "kit/Label.h"
#include "kit/Storyboard.h"
#include "kit/TextField.h"
#include "kit/Timing.h"
#include "model/Query.h"
#include "model/Relation.h"
#include "model/Schema.h"
#include "student/StudentHomeViewController.h"
#include "views/ClassCollectionViewCell.h"
#include "views/TextFieldPopUp.h"

// No account is made here: teacher, student and parent stay null until makeClass and signUpStudent
// fill them.
void StudentHomeFixture::SetUp()
{
    Timing::setSpeed(1000.0);
    Storyboard::main().clear();
    SegueTable::registerAll(Storyboard::main());
}

void StudentHomeFixture::TearDown()
{
    for (AlertView* alert : AlertView::visibleAlerts()) {
        alert->deleteLater();
    }
    // A test that stopped halfway may leave the picker open, and it must not be found by the next
    // test.
    if (ImagePicker* picker = ImagePicker::visiblePicker()) {
        picker->dismiss(false);
    }
    secondWindow.reset();
    window.reset();
    Storyboard::main().clear();
    Timing::setSpeed(1.0);
}

Record StudentHomeFixture::signUp(const QString& fullName, const QString& role, QString* email)
{
    const QString address = QStringLiteral("user%1@school.org").arg(++accounts);
    // signUpStudent asks for the address, which it needs to log the student in again.
    if (email) {
        *email = address;
    }
    return server.signUp(address, password, {{Key::fullName, fullName}, {Key::role, role}});
}

Record StudentHomeFixture::makeClass(const QString& name, const QString& code,
                                     const QString& classType)
{
    // The teacher is signed up with the first class and shared by later ones. A first class made
    // after signUpStudent would therefore leave the teacher signed in.
    if (teacher.isNull()) {
        teacher = signUp(QStringLiteral("Tess Teacher"), Role::Teacher);
    }
    QVariantMap keys{
        {Key::name, name}, {Key::teacher, QVariant::fromValue(teacher)}, {Key::classCode, code}};
    // A null type leaves the key out of the record, while an empty but non-null one would be
    // stored.
    if (!classType.isNull()) {
        keys.insert(Key::classType, classType);
    }
    return server.makeRecord(Kind::Class, keys);
}

Record StudentHomeFixture::addTask(const Record& theClass, const QString& name, bool forStudents,
                                   bool forParents, const QDateTime& due)
{
    // Needs an earlier makeClass, which sets the teacher stored here. The points are stored as
    // text, unlike the numbers in a membership.
    return server.makeRecord(Kind::Task, {{Key::name, name},
                                          {Key::description, name + QStringLiteral(", all of it")},
                                          {Key::dueDate, due},
                                          {Key::points, QStringLiteral("10")},
                                          {Key::isCompleted, false},
                                          {Key::forStudents, forStudents},
                                          {Key::forParents, forParents},
                                          {Key::teacher, QVariant::fromValue(teacher)},
                                          {Key::myClass, QVariant::fromValue(theClass)}});
}

Record StudentHomeFixture::signUpStudent(const QString& fullName, const QString& parentName)
{
    student = signUp(fullName, Role::Student, &studentEmail);
    if (!parentName.isEmpty()) {
        parent = signUp(parentName, Role::Parent);
        server.makeRecord(Kind::Parenthood, {{Key::parent, QVariant::fromValue(parent)},
                                             {Key::child, QVariant::fromValue(student)}});
        // Signing up the parent took over the session, so the student is logged in again.
        server.logIn(studentEmail, password);
    }
    return student;
}

void StudentHomeFixture::enrol(const QList<Record>& classes)
{
    // Each class is taken by value because its relation is changed. The class side is saved inside
    // the loop and the student's side once after it, so two classes make three saves.
    for (Record theClass : classes) {
        theClass.relation(Key::students).relationAdd(student);
        server.save(theClass);
        student.relation(Key::classes).relationAdd(theClass);
    }
    server.save(student);
}

StudentHomeViewController* StudentHomeFixture::openHome()
{
    home = openHomeIn(window);
    stack = home ? home->navigationController() : nullptr;
    return home;
}

StudentHomeViewController* StudentHomeFixture::openSecondHome()
{
    // home and stack go on pointing to the first phone's screens.
    return openHomeIn(secondWindow);
}

StudentHomeViewController* StudentHomeFixture::openHomeIn(std::unique_ptr<Window>& host)
{
    auto* screen = new StudentHomeViewController;
    auto* homeStack = new NavigationController(screen);
    // Assigning here destroys the window an earlier call left in the same host.
    host = std::make_unique<Window>();
    host->setRootViewController(homeStack);
    host->show();
    const bool loaded = QTest::qWaitFor(
        [screen] {
            // The button is tested for null before it is asked, as it may not exist yet; its being
            // enabled is the sign that the picture is ready.
            return screen->classesLoaded && screen->flipProfilePicButton &&
                   screen->flipProfilePicButton->isEnabled();
        },
        TestServer::waitMs);
    // A timeout is recorded as a failure, and the screen is still returned.
    EXPECT_TRUE(loaded) << "the home did not load";
    return screen;
}

TextFieldPopUp* StudentHomeFixture::openJoin(StudentHomeViewController* screen)
{
    // With two classes the grid has three items, and the join item is at index 2.
    const int last = screen->collectionView->numberOfItemsInSection(0) - 1;
    screen->collectionView->tapItemAtIndexPath(IndexPath::forItem(last, 0));
    EXPECT_NE(screen->joinPopUp, nullptr);
    return screen->joinPopUp;
}

void StudentHomeFixture::typeCode(TextFieldPopUp* popUp, const QString& code)
{
    // Key clicks add to what is there, so a code from an earlier try is removed first.
    popUp->textField()->clear();
    QTest::keyClicks(popUp->textField(), code);
}

void StudentHomeFixture::pressJoin(TextFieldPopUp* popUp)
{
    QTest::mouseClick(popUp->button(), Qt::LeftButton);
}

QString StudentHomeFixture::joinResult(const QPointer<TextFieldPopUp>& guarded)
{
    const bool ended = QTest::qWaitFor(
        [&] {
            // The join has ended when the pop-up is gone, shows its success picture, or has its
            // button enabled again beside an error line. The null test comes first, because the
            // pop-up may be deleted during the wait.
            return !guarded || guarded->successImageView() != nullptr ||
                   (guarded->button()->isEnabled() && guarded->errorMessageLabel() != nullptr);
        },
        TestServer::waitMs);
    EXPECT_TRUE(ended) << "the join did not end";
    if (!guarded || guarded->successImageView() != nullptr) {
        return {};
    }
    return guarded->errorMessageLabel()->text();
}

QStringList StudentHomeFixture::gridLabels(StudentHomeViewController* screen)
{
    QStringList labels;
    const int count = screen->collectionView->numberOfItemsInSection(0);
    for (int item = 0; item < count; ++item) {
        auto* cell = qobject_cast<ClassCollectionViewCell*>(
            screen->collectionView->cellForItemAtIndexPath(IndexPath::forItem(item, 0)));
        // A cell of another kind shows as "?", so the list keeps one entry for each item and the
        // positions stay right.
        labels << (cell ? cell->classNameLabel()->text() : QStringLiteral("?"));
    }
    return labels;
}

AlertView* StudentHomeFixture::waitForAlert()
{
    (void)QTest::qWaitFor([] { return AlertView::visibleAlert() != nullptr; }, 2000);
    return AlertView::visibleAlert();
}

QList<Record> StudentHomeFixture::membershipsOf(const Record& theClass)
{
    // Asks the server rather than the home, so a test can compare what is shown with what is
    // stored.
    return server.findAll(Query(Kind::ClassMember).whereEqual(Key::theClass, theClass));
}

QList<Record> StudentHomeFixture::copiesOf(const Record& task)
{
    return server.findAll(Query(Kind::TaskCompletion).whereEqual(Key::task, task));
}

QList<Record> StudentHomeFixture::classesOf(const Record& user)
{
    return server.findAll(user.relation(Key::classes).relationQuery());
}

QList<Record> StudentHomeFixture::studentsOf(const Record& theClass)
{
    return server.findAll(theClass.relation(Key::students).relationQuery());
}
