#pragma once

class AlertView;

// What an alert tells the screen that showed it. Both operations are optional.
class AlertViewDelegate
{
public:
    virtual ~AlertViewDelegate() = default;
    // A button was pressed; the alert is still on screen.
    virtual void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex)
    {
        (void)alertView;
        (void)buttonIndex;
    }
    // The alert has left the screen after a button press.
    virtual void alertViewDidDismissWithButtonIndex(AlertView* alertView, int buttonIndex)
    {
        (void)alertView;
        (void)buttonIndex;
    }
};
