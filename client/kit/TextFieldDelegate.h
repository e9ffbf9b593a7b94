#pragma once

class TextField;

// What a text field tells the screen that owns it. Every operation is optional.
class TextFieldDelegate
{
public:
    virtual ~TextFieldDelegate() = default;
    virtual void textFieldDidBeginEditing(TextField* textField) { (void)textField; }
    virtual void textFieldDidEndEditing(TextField* textField) { (void)textField; }
    // Return pressed. The field does not end editing by itself; the delegate may call
    // resignFirstResponder(). The result is kept for callers that chain handlers.
    virtual bool textFieldShouldReturn(TextField* textField)
    {
        (void)textField;
        return true;
    }
};
