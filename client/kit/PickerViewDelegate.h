#pragma once

#include <QString>

class PickerView;

// Row titles and selection changes of a picker. Every operation is optional.
class PickerViewDelegate
{
public:
    virtual ~PickerViewDelegate() = default;
    virtual QString titleForRow(PickerView* pickerView, int row, int component)
    {
        (void)pickerView;
        (void)component;
        return QString::number(row);
    }
    virtual void didSelectRow(PickerView* pickerView, int row, int component)
    {
        (void)pickerView;
        (void)row;
        (void)component;
    }
};
