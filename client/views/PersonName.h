#pragma once

#include <QString>

class Label;

// A person's full name as the screens show it: the first name in the heavy face and the
// rest in the book face, at one size.
class PersonName
{
public:
    PersonName() = delete;

    static void show(Label* label, const QString& fullName, double pointSize);
};
