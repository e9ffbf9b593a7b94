#include "views/FailureAlert.h"

#include "kit/AlertView.h"
#include "model/StoreError.h"

QString FailureAlert::reason(const StoreError& error)
{
    if (error.code() == QStringLiteral("network")) {
        return QStringLiteral("Quillora could not be reached. Check your connection and try "
                              "again.");
    }
    if (error.code() == QStringLiteral("timeout")) {
        return QStringLiteral("Quillora did not answer in time. Try again.");
    }
    return error.message();
}

void FailureAlert::show(const QString& title, const StoreError& error)
{
    (new AlertView(title, reason(error), nullptr, QStringLiteral("Ok")))->show();
}
