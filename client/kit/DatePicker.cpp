/*
 * Wraps a single QDateTimeEdit that fills the widget and holds the date, the limits and the
 * display format; the picker itself keeps only the mode. Edits in the editor come out as
 * valueChanged, while setDate changes the editor silently.
 */
#include "kit/DatePicker.h"

#include "kit/Fonts.h"

#include <QDateTimeEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

DatePicker::DatePicker(QWidget* parent) : QWidget(parent), editor(new QDateTimeEdit(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(editor);
    editor->setFont(Fonts::systemFont(20));
    editor->setAlignment(Qt::AlignCenter);
    editor->setCalendarPopup(false);
    editor->setTimeSpec(Qt::LocalTime);
    editor->setDateTime(QDateTime::currentDateTime());
    setMode(Mode::DateAndTime);
    resize(320, 60);
    connect(editor, &QDateTimeEdit::dateTimeChanged, this, &DatePicker::valueChanged);
}

void DatePicker::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const QString chooses = modeValue == Mode::Date          ? QStringLiteral("Date")
                            : modeValue == Mode::DateAndTime ? QStringLiteral("Date and time")
                                                             : QStringLiteral("Time");
    // The picker can only be named after construction, so the name is copied at each show; a name
    // or mode changed while it is visible reaches the editor's name at the next show.
    editor->setAccessibleName(accessibleName().isEmpty() ? chooses : accessibleName());
}

void DatePicker::setMode(Mode value)
{
    modeValue = value;
    switch (value) {
    case Mode::Date:
        editor->setDisplayFormat(QStringLiteral("ddd MMM d yyyy"));
        break;
    case Mode::DateAndTime:
        editor->setDisplayFormat(QStringLiteral("ddd MMM d yyyy  h:mm AP"));
        break;
    case Mode::Time:
        editor->setDisplayFormat(QStringLiteral("h:mm AP"));
        break;
    }
}

void DatePicker::setDate(const QDateTime& date, bool animated)
{
    (void)animated;
    const QSignalBlocker quiet(editor); // a value set by code is not a user's change
    editor->setDateTime(date);
}

QDateTime DatePicker::date() const
{
    return editor->dateTime();
}

void DatePicker::setMinimumDate(const QDateTime& date)
{
    // Qt keeps the range valid: a minimum later than the current maximum pushes the maximum up to
    // it, and setMaximumDate likewise pulls the minimum down.
    editor->setMinimumDateTime(date);
}

void DatePicker::setMaximumDate(const QDateTime& date)
{
    editor->setMaximumDateTime(date);
}
