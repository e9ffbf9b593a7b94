#pragma once

#include "kit/TextFieldDelegate.h"

#include <QString>
#include <QtGlobal>

class TextFieldPopUp;

// The screen that opens a TextFieldPopUp. It also hears its text field's editing events,
// being that field's delegate too. Every operation is optional.
class TextFieldPopUpDelegate : public TextFieldDelegate
{
public:
    // The action button was pressed: buttonIndex is the button's tag (always 0, there is one
    // button) and text the field's text exactly as typed, possibly empty. The pop-up changes
    // nothing by itself; the screen calls disableButton and, when its work is done,
    // displayErrorMessage and enableButton, or displaySuccessAndDisappear.
    virtual void customAlertView(TextFieldPopUp* alertView, qint64 buttonIndex, const QString& text)
    {
        (void)alertView;
        (void)buttonIndex;
        (void)text;
    }
};
