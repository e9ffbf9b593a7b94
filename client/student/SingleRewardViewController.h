#pragma once

#include "kit/ViewController.h"
#include "model/Record.h"

class Button;
class Label;

// One reward, and the choice to work towards it. After "Yes" the reward is stored as the
// membership's desired reward and the student goes back to the screen at position 1 of
// the stack (the class task board, or the rewards screen it was opened from).
class SingleRewardViewController : public ViewController
{
    Q_OBJECT

public:
    static constexpr int changeAlertTag = 1;

    explicit SingleRewardViewController(QWidget* parent = nullptr);

    Record reward;      // input
    Record classMember; // input; none when there is no membership to change

    Label* descriptionLabel = nullptr;
    Label* pointsLabel = nullptr;
    Button* changeRewardButton = nullptr;

    void viewDidLoad() override;

    void clickedChangeReward();
    void alertViewDidDismissWithButtonIndex(int buttonIndex);

private:
    void buildLayout();
    void storeChoice();
    void returnToPositionOne();

    bool saving = false;
};
