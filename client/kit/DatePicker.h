#pragma once

#include <QDateTime>
#include <QWidget>

class QDateTimeEdit;

// Chooses a point in time (local time zone). valueChanged follows the user's edits.
class DatePicker : public QWidget
{
    Q_OBJECT

public:
    enum class Mode
    {
        Date,
        DateAndTime,
        Time
    };

    explicit DatePicker(QWidget* parent = nullptr);

    void setMode(Mode mode);
    Mode mode() const { return modeValue; }
    void setDate(const QDateTime& date, bool animated = false);
    QDateTime date() const;
    void setMinimumDate(const QDateTime& date);
    void setMaximumDate(const QDateTime& date);

signals:
    void valueChanged(const QDateTime& date);

protected:
    // The editor a screen reader reaches is named as the screen named the picker ("Due
    // date"), or by what it chooses.
    void showEvent(QShowEvent* event) override;

private:
    // Kept for mode() to return; the editor knows just the display format.
    Mode modeValue = Mode::DateAndTime;
    QDateTimeEdit* editor;
};
