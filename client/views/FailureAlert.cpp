/*
 * The alert's message is the error's "error" entry, and a missing entry gives empty text.
 */
#include "views/FailureAlert.h"

#include "kit/AlertView.h"
#include "model/StoreError.h"

QString FailureAlert::reason(const StoreError& error)
{
    return error.userInfo().value(QStringLiteral("error")).toString();
}

void FailureAlert::show(const QString& title, const StoreError& error)
{
    AlertView::showOk(title, reason(error));
}
