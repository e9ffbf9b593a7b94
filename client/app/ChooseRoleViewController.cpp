#include "app/ChooseRoleViewController.h"

#include "app/OnboardingStyle.h"
#include "kit/AlertView.h"
#include "kit/Button.h"
#include "kit/Fonts.h"
#include "kit/Images.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/NavigationController.h"
#include "kit/Palette.h"
#include "kit/StoryboardSegue.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "model/ObjectStore.h"
#include "model/ParenthoodLink.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "model/WriteBatch.h"
#include "teacher/TeacherHomeViewController.h"
#include "views/Common.h"
#include "views/FailureAlert.h"
#include "views/LoadingView.h"

#include <QKeyEvent>
#include <QPointer>
#include <QtDebug>
#include <algorithm>

namespace {

constexpr int fieldGap = 5;
constexpr int classCodeLength = 5;
// Codes drawn before giving up: with 26^5 codes, a second taken one in a row is rare.
constexpr int classCodeTries = 5;
constexpr int firstRoleTop = 200;

struct Subject
{
    QString name;
    void (ChooseRoleViewController::*handler)();
};

const QList<Subject>& subjects()
{
    static const QList<Subject> list{
        {ClassType::English, &ChooseRoleViewController::englishClicked},
        {ClassType::Science, &ChooseRoleViewController::scienceClicked},
        {ClassType::Math, &ChooseRoleViewController::mathClicked},
        {ClassType::History, &ChooseRoleViewController::historyClicked},
        {ClassType::Art, &ChooseRoleViewController::artClicked},
        {ClassType::Other, &ChooseRoleViewController::otherClicked}};
    return list;
}

void moveBy(QWidget* widget, int dy)
{
    widget->move(widget->x(), widget->y() + dy);
}

} // namespace

ChooseRoleViewController::ChooseRoleViewController(QWidget* parent) : ViewController(parent) {}

void ChooseRoleViewController::viewDidLoad()
{
    if (auto* stack = navigationController()) {
        stack->setNavigationBarHidden(true);
    }
    OnboardingStyle::applyBackground(this);
    OnboardingStyle::addLogo(OnboardingStyle::columnOf(this), 60);
    auto* prompt = new Label("I am a...", OnboardingStyle::columnOf(this));
    prompt->setTextFont(Fonts::named("Avenir Book", 22));
    prompt->setTextColor(Palette::white());
    prompt->setTextAlignment(Qt::AlignCenter);
    prompt->setGeometry(OnboardingStyle::margin, 140,
                        Window::screenWidth - 2 * OnboardingStyle::margin, 40);

    setBackgroundTapHandler([this] { dismissKeyboard(); });
    buildRoleButtons();
    getStartedButton = OnboardingStyle::makeButton(OnboardingStyle::columnOf(this), "Get Started",
                                                   Window::screenHeight - 110);
    connect(getStartedButton, &Button::clicked, this, &ChooseRoleViewController::getStartedPressed);
    setDefaultButton(getStartedButton);
    // Someone who signed up by mistake, or under the wrong account, is not held here.
    logInButton = new Button("Not now? Back to log in", OnboardingStyle::columnOf(this));
    logInButton->setTitleColor(Palette::white());
    logInButton->setGeometry(OnboardingStyle::margin, Window::screenHeight - 56,
                             Window::screenWidth - 2 * OnboardingStyle::margin, 40);
    connect(logInButton, &Button::clicked, this, &ChooseRoleViewController::logInPressed);
    buildSubjectChooser();

    if (const auto user = ObjectStore::shared().sessionUser()) {
        username = user.username();
        // A teacher comes here with the role stored only to make the missing class (from
        // the teacher home): the class's part is open at once.
        if (user.text(Key::role) == Role::Teacher) {
            teacherButtonPressed();
        }
    }
}

void ChooseRoleViewController::buildRoleButtons()
{
    int y = firstRoleTop;
    studentButton = OnboardingStyle::makeButton(OnboardingStyle::columnOf(this), "Student", y);
    parentButton = OnboardingStyle::makeButton(OnboardingStyle::columnOf(this), "Parent",
                                               y += OnboardingStyle::rowSpacing);
    teacherButton = OnboardingStyle::makeButton(OnboardingStyle::columnOf(this), "Teacher",
                                                y += OnboardingStyle::rowSpacing);
    connect(studentButton, &Button::clicked, this, &ChooseRoleViewController::studentButtonPressed);
    connect(parentButton, &Button::clicked, this, &ChooseRoleViewController::parentButtonPressed);
    connect(teacherButton, &Button::clicked, this, &ChooseRoleViewController::teacherButtonPressed);

    // The field appears under the chosen role once one is chosen.
    parenthoodTextfield = OnboardingStyle::makeField(OnboardingStyle::columnOf(this), 0);
    parenthoodTextfield->setDelegate(this);
    Common::setBorder(parenthoodTextfield, Palette::white());
    parenthoodTextfield->hide();
}

void ChooseRoleViewController::buildSubjectChooser()
{
    dimmingView = new QWidget(this);
    dimmingView->setGeometry(rect());
    dimmingView->setAttribute(Qt::WA_NoMousePropagation);
    Layer::of(dimmingView)->setBackgroundColor(Palette::rgb(0, 0, 0, 0.6));
    dimmingView->hide();

    dimmingView->installEventFilter(this); // a tap around the chooser closes it

    subjectTypeView = new QWidget(this);
    subjectTypeView->setGeometry((width() - 300) / 2, std::max(0, (height() - 384) / 2), 300, 384);
    subjectTypeView->setAttribute(Qt::WA_NoMousePropagation);
    auto* layer = Layer::of(subjectTypeView);
    layer->setBackgroundColor(Palette::white());
    layer->setCornerRadius(8);
    layer->setMasksToBounds(true);

    auto* heading = new Label("Choose your subject", subjectTypeView);
    heading->setTextFont(Fonts::named("Avenir-Heavy", 20));
    heading->setTextAlignment(Qt::AlignCenter);
    heading->setGeometry(0, 12, 300, 36);

    for (int i = 0; i < subjects().size(); ++i) {
        const auto& subject = subjects().at(i);
        auto* button = new Button(Button::Type::Custom, subjectTypeView);
        button->setTitle(subject.name);
        button->setTitleColor(Palette::white());
        button->setTitleFont(Fonts::named("Avenir-Heavy", 16));
        button->setGeometry(20 + (i % 2) * 135, 60 + (i / 2) * 90, 125, 80);
        Layer::of(button)->setBackgroundColor(Palette::navigationBar());
        Layer::of(button)->setCornerRadius(6);
        const auto handler = subject.handler;
        connect(button, &Button::clicked, this, [this, handler] { (this->*handler)(); });
        subjectButtons.append(button);
    }
    subjectCancelButton = new Button(QStringLiteral("Cancel"), subjectTypeView);
    subjectCancelButton->setTitleFont(Fonts::named("Avenir-Heavy", 16));
    subjectCancelButton->setGeometry(20, 332, 260, 40);
    connect(subjectCancelButton, &Button::clicked, this,
            &ChooseRoleViewController::closeSubjectChooser);
    subjectTypeView->hide();
}

void ChooseRoleViewController::closeSubjectChooser()
{
    // Once the class is on its way the chooser waits for its answer.
    if (linking || subjectTypeView->isHidden()) {
        return;
    }
    subjectTypeView->hide();
    dimmingView->hide();
    // The role set for the class that was not made must not go out with a later save of
    // the account: a teacher's role is stored only with the class.
    Record user = ObjectStore::shared().sessionUser();
    user.discardChanges();
    getStartedButton->setFocus(Qt::OtherFocusReason);
}

void ChooseRoleViewController::resizeEvent(QResizeEvent* event)
{
    ViewController::resizeEvent(event);
    // The dimming covers the whole screen and the chooser stays in its middle, whatever
    // the window's size.
    if (dimmingView != nullptr) {
        dimmingView->setGeometry(rect());
        subjectTypeView->move((width() - subjectTypeView->width()) / 2,
                              std::max(0, (height() - subjectTypeView->height()) / 2));
    }
}

void ChooseRoleViewController::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !subjectTypeView->isHidden()) {
        closeSubjectChooser();
        event->accept();
        return;
    }
    ViewController::keyPressEvent(event);
}

bool ChooseRoleViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == dimmingView && event->type() == QEvent::MouseButtonRelease) {
        closeSubjectChooser();
        return true;
    }
    return ViewController::eventFilter(watched, event);
}

void ChooseRoleViewController::studentButtonPressed()
{
    roleButtonPressed(studentButton);
}

void ChooseRoleViewController::parentButtonPressed()
{
    roleButtonPressed(parentButton);
}

void ChooseRoleViewController::teacherButtonPressed()
{
    roleButtonPressed(teacherButton);
}

void ChooseRoleViewController::roleButtonPressed(Button* button)
{
    const auto others = [this, button] {
        QList<Button*> result;
        for (auto* other : roleButtons()) {
            if (other != button) {
                result.append(other);
            }
        }
        return result;
    }();
    if (!button->isSelected()) {
        Layer::of(button)->setBackgroundColor(Palette::white());
        button->setTitleColor(Palette::black());
        button->setSelected(true);
        for (auto* other : others) {
            if (other->isSelected()) {
                pressHandlerOf(other);
            }
        }
        for (auto* other : others) {
            other->hide();
        }
        showFieldForRole(button);
    } else {
        Layer::of(button)->setBackgroundColor(Palette::clear());
        button->setTitleColor(Palette::white());
        button->setSelected(false);
        hideFieldForRole(button);
        for (auto* other : others) {
            other->show();
        }
    }
}

void ChooseRoleViewController::pressHandlerOf(Button* button)
{
    if (button == studentButton) {
        studentButtonPressed();
    } else if (button == parentButton) {
        parentButtonPressed();
    } else {
        teacherButtonPressed();
    }
}

void ChooseRoleViewController::showFieldForRole(Button* button)
{
    auto* field = parenthoodTextfield;
    field->show();
    field->setAttributedPlaceholder(placeholderForSelectedRole(), Palette::white());
    // The teacher's field sits one field height under the button's top; the buttons
    // and the field share one height, so every field lands just under its button.
    const int offset = button == teacherButton ? field->height() : button->height();
    field->move(button->x(), button->y() + offset + fieldGap);
    for (auto* moved : buttonsMovedFor(button)) {
        moveBy(moved, field->height() + fieldGap);
    }
}

void ChooseRoleViewController::hideFieldForRole(Button* button)
{
    // The typed text stays, so a user who looks at the other roles loses nothing.
    parenthoodTextfield->hide();
    for (auto* moved : buttonsMovedFor(button)) {
        moveBy(moved, -(parenthoodTextfield->height() + fieldGap));
    }
}

QList<Button*> ChooseRoleViewController::buttonsMovedFor(Button* button) const
{
    if (button == studentButton) {
        return {parentButton, teacherButton};
    }
    if (button == parentButton) {
        return {teacherButton};
    }
    return {};
}

QList<Button*> ChooseRoleViewController::roleButtons() const
{
    return {studentButton, parentButton, teacherButton};
}

Button* ChooseRoleViewController::selectedRoleButton() const
{
    // Tested in this order wherever a role is read from the buttons.
    for (auto* button : {studentButton, teacherButton, parentButton}) {
        if (button->isSelected()) {
            return button;
        }
    }
    return nullptr;
}

QString ChooseRoleViewController::placeholderForSelectedRole() const
{
    const auto* selected = selectedRoleButton();
    if (selected == studentButton) {
        return "your parent's email";
    }
    if (selected == parentButton) {
        return "your child's email";
    }
    if (selected == teacherButton) {
        return "your class name (e.g. Algebra 1)";
    }
    return {};
}

void ChooseRoleViewController::getStartedPressed()
{
    if (linking) {
        return;
    }
    auto* selected = selectedRoleButton();
    if (!selected) {
        showAlert("Please select a role.");
        return;
    }
    if (parenthoodTextfield->text().isEmpty()) {
        showAlert(selected == studentButton  ? "Please enter your parent's email."
                  : selected == parentButton ? "Please enter your child's email."
                                             : "Please enter your class name.");
        return;
    }
    auto user = ObjectStore::shared().sessionUser();
    if (!user) {
        return; // Only reachable after the session ended elsewhere; nothing to store.
    }
    const auto role = selected == studentButton  ? Role::Student
                      : selected == parentButton ? Role::Parent
                                                 : Role::Teacher;
    user.set(Key::role, role); // stored with the user's next save
    if (role == Role::Teacher) {
        dimmingView->show();
        dimmingView->raise();
        subjectTypeView->show();
        subjectTypeView->raise();
        return;
    }
    QPointer<ChooseRoleViewController> screen(this);
    createParenthoodRelation(user, [screen, user, role] {
        if (!screen) {
            return;
        }
        if (role == Role::Student) {
            screen->performSegue("toStudentHome", screen);
            return;
        }
        // The link is stored; the parent's choice goes home only once it is stored too.
        // Another press finds the link made and saves again.
        screen->saveChoice(user, [screen] { screen->performSegue("toParentHome", screen); });
    });
}

void ChooseRoleViewController::logInPressed()
{
    // A link being stored finishes first: it leads the parent home.
    if (linking) {
        return;
    }
    auto& store = ObjectStore::shared();
    if (store.sessionUser()) {
        store.logOutUser();
    }
    performSegue("toLogIn", this);
}

void ChooseRoleViewController::createParenthoodRelation(Record user, std::function<void()> then)
{
    const auto otherEmail = parenthoodTextfield->text(); // exactly as typed
    if (studentButton->isSelected()) {
        linkStudentSide(user, otherEmail, std::move(then));
    } else if (parentButton->isSelected()) {
        linkParentSide(user, otherEmail, std::move(then));
    }
}

void ChooseRoleViewController::linkStudentSide(const Record& user, const QString& parentEmail,
                                               std::function<void()> then)
{
    beginWaiting();
    QPointer<ChooseRoleViewController> screen(this);
    ObjectStore::shared().findFirst(
        Query::userQuery().whereEqual(Key::username, parentEmail),
        [screen, user, parentEmail, then](Record parent, StoreError) {
            if (!screen) {
                return;
            }
            // A parent who has not signed up yet links later, from the parent's side.
            if (parent &&
                ParenthoodLink::namesAddress(parent.text(Key::parenthoodEmail), screen->username)) {
                ParenthoodLink::create(parent, user);
            }
            auto student = user;
            student.set(Key::parenthoodEmail, parentEmail);
            screen->endWaiting([screen, student, then] {
                if (screen) {
                    screen->saveChoice(student, then); // with the role chosen before
                }
            });
        });
}

void ChooseRoleViewController::saveChoice(const Record& user, std::function<void()> then)
{
    beginWaiting();
    QPointer<ChooseRoleViewController> screen(this);
    ObjectStore::shared().saveRecord(user, [screen, then](bool saved, StoreError error) {
        if (!screen) {
            return;
        }
        screen->endWaiting([screen, then, saved, error] {
            if (!screen) {
                return;
            }
            if (saved) {
                then();
            } else {
                screen->showAlert(
                    FailureAlert::writeFailureTitle(QStringLiteral("Your choice was not saved."),
                                                    error),
                    0,
                    FailureAlert::writeFailureText(error, QStringLiteral("your choice was saved")));
            }
        });
    });
}

void ChooseRoleViewController::linkParentSide(const Record& user, const QString& childEmail,
                                              std::function<void()> then)
{
    // Not saved here: a parent's choice is stored only together with its link.
    auto parent = user;
    parent.set(Key::parenthoodEmail, childEmail);
    // Until the link is stored, further presses are ignored: one press, one link, one home.
    beginWaiting();
    QPointer<ChooseRoleViewController> screen(this);
    ObjectStore::shared().findFirst(
        Query::userQuery().whereEqual(Key::username, childEmail),
        [screen, user, childEmail, then](Record child, StoreError error) {
            if (!screen) {
                return;
            }
            if (!child ||
                !ParenthoodLink::namesAddress(child.text(Key::parenthoodEmail), screen->username)) {
                screen->endWaiting([screen, childEmail, error] {
                    if (screen) {
                        screen->childNotLinked(childEmail, error);
                    }
                });
                return;
            }
            // A link stored meanwhile by another phone of this parent counts as made.
            ParenthoodLink::create(user, child, [screen, then](ParenthoodLink::Outcome outcome) {
                if (!screen) {
                    return;
                }
                if (outcome == ParenthoodLink::Outcome::Failed) {
                    screen->endWaiting([screen] {
                        if (screen) {
                            screen->showAlert("Your link was not stored. Try again.");
                        }
                    });
                    return;
                }
                if (outcome == ParenthoodLink::Outcome::Unsettled) {
                    // Get Started again finds the link if it was stored, and goes on.
                    screen->endWaiting([screen] {
                        if (screen) {
                            screen->showAlert(
                                FailureAlert::unknownOutcomeTitle, 0,
                                FailureAlert::unknownOutcome(QStringLiteral("you were linked")));
                        }
                    });
                    return;
                }
                screen->endWaiting(then);
            });
        });
}

void ChooseRoleViewController::childNotLinked(const QString& childEmail, const StoreError& error)
{
    // A store that did not answer is not a child who has not signed up yet: only an answer
    // that names nobody is the wait for the child.
    if (error && error.code() != QStringLiteral("not_found")) {
        showAlert("Your child's account could not be checked.", 0, FailureAlert::reason(error));
        return;
    }
    showAlert("We will link you as soon as your child names you.", 0,
              QString("Ask %1 to sign up as a student with your e-mail, "
                      "then press Get Started again. If the address has a typo, "
                      "correct it first.")
                  .arg(childEmail));
}

void ChooseRoleViewController::beginWaiting()
{
    linking = true;
    waitingOverlay = new LoadingView(QStringLiteral("Loading..."), false, view());
    waitingOverlay->startLoading();
}

void ChooseRoleViewController::endWaiting(std::function<void()> then)
{
    linking = false;
    if (!waitingOverlay) {
        if (then) {
            then();
        }
        return;
    }
    waitingOverlay->disappearAndPerform([then] {
        if (then) {
            then();
        }
    });
}

void ChooseRoleViewController::englishClicked()
{
    setUpClassWithSubject(ClassType::English);
}

void ChooseRoleViewController::scienceClicked()
{
    setUpClassWithSubject(ClassType::Science);
}

void ChooseRoleViewController::mathClicked()
{
    setUpClassWithSubject(ClassType::Math);
}

void ChooseRoleViewController::historyClicked()
{
    setUpClassWithSubject(ClassType::History);
}

void ChooseRoleViewController::artClicked()
{
    setUpClassWithSubject(ClassType::Art);
}

void ChooseRoleViewController::otherClicked()
{
    setUpClassWithSubject(ClassType::Other);
}

void ChooseRoleViewController::setUpClassWithSubject(const QString& subject)
{
    if (linking) {
        return; // a class is being stored already
    }
    createClassWithSubjectType(subject);
}

void ChooseRoleViewController::createClassWithSubjectType(const QString& subject)
{
    // The code is shown only once the class is stored: a teacher handing out a code the
    // store never had would wait for students who cannot join.
    beginWaiting();
    storeClass(subject, classCodeTries);
}

void ChooseRoleViewController::storeClass(const QString& subject, int triesLeft)
{
    Record teacher = ObjectStore::shared().sessionUser();
    Record theClass(Kind::Class);
    theClass.set(Key::name, parenthoodTextfield->text());
    theClass.set(Key::teacher, teacher);
    theClass.set(Key::classCode, Common::randomStringWithLength(classCodeLength));
    theClass.set(Key::classType, subject);
    // The role and the class are one write: a teacher is never stored without the class,
    // nor a class without its teacher's role. A refused write drops the role from the
    // account in memory, so it is set again for every try.
    teacher.set(Key::role, Role::Teacher);
    // The store refuses a code that is taken ("conflict"); a class of this teacher's made
    // meanwhile on another phone is found by the check, a conflict too.
    WriteBatch batch;
    batch.requireCount(Query(Kind::Class).whereEqual(Key::teacher, teacher), 0);
    batch.save(teacher);
    batch.save(theClass);
    QPointer<ChooseRoleViewController> screen(this);
    ObjectStore::shared().saveAll(
        batch, [screen, theClass, subject, triesLeft](bool saved, StoreError error) {
            if (!screen) {
                return;
            }
            if (saved) {
                screen->classStored(theClass);
            } else if (error.code() == QStringLiteral("conflict")) {
                screen->classRefused(subject, triesLeft - 1, error);
            } else {
                screen->classNotStored(error);
            }
        });
}

void ChooseRoleViewController::classRefused(const QString& subject, int triesLeft,
                                            const StoreError& error)
{
    // Either the code is taken (another class drew it first) or this teacher has a class
    // already (made on another phone): the teacher's own class tells them apart.
    Record teacher = ObjectStore::shared().sessionUser();
    QPointer<ChooseRoleViewController> screen(this);
    ObjectStore::shared().findFirst(
        Query(Kind::Class).whereEqual(Key::teacher, teacher),
        [screen, teacher, subject, triesLeft, error](Record existing, StoreError lookUp) {
            if (!screen) {
                return;
            }
            if (existing) {
                screen->keepExistingClass(existing);
            } else if (lookUp && lookUp.code() != QStringLiteral("not_found")) {
                screen->classNotStored(lookUp);
            } else if (triesLeft > 0) {
                screen->storeClass(subject, triesLeft); // another code
            } else {
                screen->classNotStored(error);
            }
        });
}

void ChooseRoleViewController::keepExistingClass(const Record& existing)
{
    // The class is stored already; what may still be missing is the role that goes with it.
    Record teacher = ObjectStore::shared().sessionUser();
    teacher.set(Key::role, Role::Teacher);
    QPointer<ChooseRoleViewController> screen(this);
    ObjectStore::shared().saveRecord(teacher, [screen, existing](bool saved, StoreError error) {
        if (!screen) {
            return;
        }
        if (saved) {
            screen->classStored(existing);
        } else {
            screen->classNotStored(error);
        }
    });
}

void ChooseRoleViewController::classStored(const Record& theClass)
{
    endWaiting([screen = QPointer<ChooseRoleViewController>(this), theClass] {
        if (!screen) {
            return;
        }
        screen->myClass = theClass;
        qInfo().noquote() << "New class code:" << theClass.text(Key::classCode);
        screen->subjectTypeView->hide();
        screen->showAlert(QString("Your class code: %1").arg(theClass.text(Key::classCode)),
                          classCodeAlertTag);
    });
}

void ChooseRoleViewController::classNotStored(const StoreError& error)
{
    endWaiting([screen = QPointer<ChooseRoleViewController>(this), error] {
        if (screen) {
            // The subjects stay, so another tap tries again: it finds the class if the store
            // has it.
            screen->showAlert(
                FailureAlert::writeFailureTitle(QStringLiteral("Your class was not created."),
                                                error),
                0, FailureAlert::writeFailureText(error, QStringLiteral("your class was created")));
        }
    });
}

Button* ChooseRoleViewController::subjectButton(const QString& subject) const
{
    for (auto* button : subjectButtons) {
        if (button->title() == subject) {
            return button;
        }
    }
    return nullptr;
}

void ChooseRoleViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender)
{
    ViewController::prepareForSegue(segue, sender);
    if (segue.identifier() == "toTeacherHome") {
        if (auto* home = segue.destinationAs<TeacherHomeViewController>()) {
            home->myClass = myClass;
        }
    }
}

void ChooseRoleViewController::dismissKeyboard()
{
    endEditing();
}

void ChooseRoleViewController::textFieldDidBeginEditing(TextField* textField)
{
    textField->setAttributedPlaceholder(QString(), Palette::white());
}

void ChooseRoleViewController::textFieldDidEndEditing(TextField* textField)
{
    textField->setAttributedPlaceholder(
        textField->text().isEmpty() ? placeholderForSelectedRole() : QString(), Palette::white());
}

void ChooseRoleViewController::alertViewDidDismissWithButtonIndex(AlertView* alertView, int)
{
    if (alertView->tag() == classCodeAlertTag) {
        performSegue("toTeacherHome", this);
    }
}

void ChooseRoleViewController::showAlert(const QString& title, int tag, const QString& message)
{
    auto* alert = new AlertView(title, message, tag ? this : nullptr, "Ok");
    alert->setTag(tag);
    alert->show();
}
