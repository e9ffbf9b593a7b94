#pragma once

#include "kit/AlertViewDelegate.h"
#include "kit/TextFieldDelegate.h"
#include "kit/ViewController.h"
#include "model/Record.h"
#include "model/StoreError.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

class Button;
class LoadingView;
class TextField;

// Where a signed-up user becomes a teacher, a student or a parent. One field serves
// every role: a teacher names the new class, a student the parent's e-mail, a parent
// the child's e-mail. A teacher's class is made here with its code; a student and a
// parent who have named each other are linked by a Parenthood record.
class ChooseRoleViewController : public ViewController,
                                 public TextFieldDelegate,
                                 public AlertViewDelegate
{
    Q_OBJECT

public:
    static constexpr int classCodeAlertTag = 1;

    explicit ChooseRoleViewController(QWidget* parent = nullptr);

    // Laid out from top to bottom in this order; at most one is selected.
    Button* studentButton = nullptr;
    Button* parentButton = nullptr;
    Button* teacherButton = nullptr;
    TextField* parenthoodTextfield = nullptr;
    Button* getStartedButton = nullptr;
    // The way back: ends the session and returns to log-in.
    Button* logInButton = nullptr;
    QWidget* subjectTypeView = nullptr;
    // Black at 60 % over the whole screen while the subject chooser is up.
    QWidget* dimmingView = nullptr;
    // Leaves the subject chooser without a class, back to the role (also Escape and a tap on
    // the dimmed screen around it).
    Button* subjectCancelButton = nullptr;
    QString username;
    Record myClass;

    void viewDidLoad() override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

    void studentButtonPressed();
    void parentButtonPressed();
    void teacherButtonPressed();
    void getStartedPressed();
    void logInPressed();
    void dismissKeyboard();
    // Links the session user to the person named in the field when that person has
    // named the user; `then` runs only on the parent side, once the link is stored.
    void createParenthoodRelation(Record user, std::function<void()> then);

    void englishClicked();
    void scienceClicked();
    void mathClicked();
    void historyClicked();
    void artClicked();
    void otherClicked();
    void setUpClassWithSubject(const QString& subject);
    // Stores the teacher's role and the new class together, drawing another code while the
    // one drawn is taken.
    void createClassWithSubjectType(const QString& subject);

    // The button of a subject in the chooser (tests press it).
    Button* subjectButton(const QString& subject) const;
    // Closes the subject chooser, unless a class is being stored.
    void closeSubjectChooser();

    void textFieldDidBeginEditing(TextField* textField) override;
    void textFieldDidEndEditing(TextField* textField) override;
    void alertViewDidDismissWithButtonIndex(AlertView* alertView, int buttonIndex) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildRoleButtons();
    void buildSubjectChooser();
    void roleButtonPressed(Button* button);
    void pressHandlerOf(Button* button);
    void showFieldForRole(Button* button);
    void hideFieldForRole(Button* button);
    QList<Button*> buttonsMovedFor(Button* button) const;
    QList<Button*> roleButtons() const;
    Button* selectedRoleButton() const;
    QString placeholderForSelectedRole() const;
    void linkStudentSide(const Record& user, const QString& parentEmail,
                         std::function<void()> then);
    void linkParentSide(const Record& user, const QString& childEmail, std::function<void()> then);
    void showAlert(const QString& title, int tag = 0, const QString& message = QString());

    QList<Button*> subjectButtons;
    void childNotLinked(const QString& childEmail, const StoreError& error);
    // Stores the user's role and the other side's e-mail; then runs only once stored.
    void saveChoice(const Record& user, std::function<void()> then);
    void storeClass(const QString& subject, int triesLeft);
    void classRefused(const QString& subject, int triesLeft, const StoreError& error);
    void keepExistingClass(const Record& existing);
    void classStored(const Record& theClass);
    void classNotStored(const StoreError& error);
    // The store's answers come back while the window keeps answering; the overlay holds off
    // input to the screen meanwhile.
    void beginWaiting();
    void endWaiting(std::function<void()> then);

    bool linking = false; // waiting for the store: a look-up, a link or the class
    QPointer<LoadingView> waitingOverlay;
};
