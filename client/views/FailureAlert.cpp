/*
 * Builds the titles and texts of failure alerts from a store error. Write failures first ask
 * whether the outcome is unknown, and only a definite failure shows the caller's title and the
 * error's own words.
 */
#include "views/FailureAlert.h"

#include "kit/AlertView.h"
#include "model/StoreError.h"

QString FailureAlert::reason(const StoreError& error)
{
    // An error that carries no such entry gives an empty string.
    return error.userInfo().value(QStringLiteral("error")).toString();
}

void FailureAlert::show(const QString& title, const StoreError& error)
{
    AlertView::showOk(title, reason(error));
}

QString FailureAlert::unknownOutcome(const QString& whether)
{
    return QStringLiteral("The school's server did not answer, so it is not known yet whether %1. "
                          "It will be checked when the server answers.")
        .arg(whether);
}

QString FailureAlert::writeFailureTitle(const QString& title, const StoreError& error)
{
    // The same test picks the text in writeFailureText, so title and text agree for one error.
    return error.leavesOutcomeUnknown() ? unknownOutcomeTitle : title;
}

QString FailureAlert::writeFailureText(const StoreError& error, const QString& whether)
{
    return error.leavesOutcomeUnknown() ? unknownOutcome(whether) : reason(error);
}

void FailureAlert::showWriteFailure(const QString& title, const StoreError& error,
                                    const QString& whether)
{
    AlertView::showOk(writeFailureTitle(title, error), writeFailureText(error, whether));
}
