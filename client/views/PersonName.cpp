/*
 * Describes the name by two runs that both start at 0: for "Ann Lee" the book run has length 7 and
 * the heavy run 3.
 */
#include "views/PersonName.h"

#include "kit/Fonts.h"
#include "kit/Label.h"
#include "views/Common.h"

void PersonName::show(Label* label, const QString& fullName, double pointSize)
{
    const QString firstName = Common::getFirstNameFromFullName(fullName);
    const QList<TextRun> runs{
        {0, static_cast<int>(fullName.size()), Fonts::named("Avenir-Book", pointSize), {}},
        {0, static_cast<int>(firstName.size()), Fonts::named("Avenir-Heavy", pointSize), {}},
    };
    label->setAttributedText(fullName, runs);
}
