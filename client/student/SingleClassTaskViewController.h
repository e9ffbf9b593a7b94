#pragma once

#include "model/StoreError.h"
#include "student/TaskPartitionViewController.h"

class Button;
class Label;
class ProgressRing;

// A student's page for one class: the class's overdue and uncompleted tasks, the progress
// towards the reward chosen in this class as a line and a ring, and a claim button once the
// points suffice, and the way to the history of the points. Points and the chosen reward
// live on the student's membership of the class; the board reloads both, and the tasks,
// each time it appears.
class SingleClassTaskViewController : public TaskPartitionViewController
{
    Q_OBJECT

public:
    explicit SingleClassTaskViewController(QWidget* parent = nullptr);

    Record myClassMember; // the session user's membership in classToShow, as last loaded
    qint64 pointsEarned = 0;
    Record desiredReward;
    bool hasLoadedReward = false;  // the latest membership load has ended
    bool rewardLoadFailed = false; // it ended without the points: the panel says so

    static inline const QString pointsNotLoadedText =
        QStringLiteral("Your points could not be loaded.");

    ProgressRing* progressBarView = nullptr;
    Label* rewardLabel = nullptr;
    Label* pointsLabel = nullptr; // the points held in the class, chosen reward or not
    Button* changeRewardButton = nullptr;
    Button* buyRewardButton = nullptr;
    Button* pointsHistoryButton = nullptr; // "toPointsHistory", once a membership is held
    Button* reloadPointsButton = nullptr;  // shown while the points could not be loaded

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

    void loadReward();
    // Shows the progress towards reward, or that there is none to work towards.
    void setUpProgressBarWithReward(const Record& reward);
    void buyRewardPressed();

private:
    void buildRewardPanel();
    void showLoadedMembership(const Record& membership);
    void showReward(qint64 points, const Record& reward);
    // The membership or its reward did not come: no points, reward or claim are shown as if
    // they were known.
    void showLoadFailure();
    void claimRefused(const StoreError& error);

    int rewardGeneration = 0; // so that an earlier appearance's answer changes nothing
    bool claiming = false;
};
