#pragma once

#include "kit/ViewController.h"
#include "model/Record.h"

#include <QString>
#include <optional>

class Button;
class Label;
class StoreError;
class TextField;

// The teacher gives a student points, or takes some away, with a short reason: "3" and
// "Helped a classmate", or "-5" and "Late homework". The store applies it to the
// membership and keeps it in the ledger; a deduction never takes the balance below 0, and
// when it took less than asked the teacher is told how much. Bad input is refused here
// with an alert and nothing is stored.
class AwardPointsViewController : public ViewController
{
    Q_OBJECT

public:
    static constexpr int largestAmount = 1000;
    static constexpr int longestReason = 80;

    explicit AwardPointsViewController(QWidget* parent = nullptr);

    Record classMember; // input: the membership in the teacher's class
    Record student;     // input: whose membership it is

    Label* balanceLabel = nullptr;
    TextField* pointsTextField = nullptr;
    TextField* reasonTextField = nullptr;
    Button* saveButton = nullptr;

    void viewDidLoad() override;

    void savePressed();

    // A whole number with an optional sign ("3", "+3", "-5"), blanks around it ignored;
    // nothing for anything else. A number too long for 64 bits reads as the largest of its
    // sign, which is out of range all the same.
    static std::optional<qint64> amountFromText(const QString& text);

private:
    void buildLayout();
    // The first problem of the form as an alert; false when the form can be stored.
    bool showFirstProblem();
    void saveEntry(int amount, const QString& reason);
    void store(const QString& loadingText);
    void notStored(const StoreError& error);
    // After a deduction the store cut short at 0: what was really taken.
    void tellWhatWasTaken(int asked, qint64 taken) const;

    bool saving = false;
    Record entry; // the one being stored, kept until the store has it
};
