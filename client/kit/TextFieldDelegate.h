#pragma once

class TextField;

// What a text field tells the screen that owns it. Every operation is optional.
class TextFieldDelegate
{
public:
    virtual ~TextFieldDelegate() = default;
    virtual void textFieldDidBeginEditing(TextField* textField) { (void)textField; }
    virtual void textFieldDidEndEditing(TextField* textField) { (void)textField; }
    // Return pressed; true lets the field handle it (it then ends editing).
    virtual bool textFieldShouldReturn(TextField* textField)
    {
        (void)textField;
        return true;
    }
};
