#pragma once

#include "kit/ViewController.h"
#include "model/Record.h"

#include <QString>
#include <optional>

class Button;
class StoreError;
class TextField;

// A new reward for the class: title, description and the points it costs. Each missing
// or malformed field is reported by its own alert; only a complete form is stored, and
// the teacher goes back to the reward list once the store has it.
class CreateRewardViewController : public ViewController
{
    Q_OBJECT

public:
    explicit CreateRewardViewController(QWidget* parent = nullptr);

    Record myClass; // input from the reward list

    TextField* nameTextField = nullptr; // the title
    TextField* descriptionTextField = nullptr;
    TextField* pointsTextField = nullptr;
    Button* createButton = nullptr;

    void viewDidLoad() override;

    void createRewardPressed();

    // The points a text of decimal digits stands for (leading zeros dropped); nothing for
    // any other character, or for a number too large for a claim to spend.
    static std::optional<int> pointsFromText(const QString& text);

private:
    void buildLayout();
    void dismissKeyboard();
    // The first failed check as an alert; false when the form is complete.
    bool showFirstProblem();
    void saveReward(int points);
    void store(const QString& loadingText);
    void notStored(const StoreError& error);

    bool saving = false;
    Record reward; // the one being stored, kept until the store has it
};
