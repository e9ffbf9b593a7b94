#pragma once

#include <QList>
#include <QWidget>

class QListWidget;
class PickerViewDataSource;
class PickerViewDelegate;

// A set of columns (components) of rows, one selected row per column.
class PickerView : public QWidget
{
    Q_OBJECT

public:
    explicit PickerView(QWidget* parent = nullptr);

    void setDataSource(PickerViewDataSource* dataSource);
    void setDelegate(PickerViewDelegate* delegate);
    void reloadAllComponents();

    int numberOfComponents() const { return static_cast<int>(columns.size()); }
    int numberOfRowsInComponent(int component) const;
    // Selects without telling the delegate, as a screen setting a value does.
    void selectRow(int row, int component, bool animated = false);
    int selectedRowInComponent(int component) const;
    QString titleForRow(int row, int component) const;

    // A user's choice: selects and tells the delegate (tests use this).
    void pickRow(int row, int component = 0);

protected:
    // The lists a screen reader reaches carry the name the screen gave the picker.
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    PickerViewDataSource* source = nullptr;
    PickerViewDelegate* pickerDelegate = nullptr;
    QList<QListWidget*> columns;
};
