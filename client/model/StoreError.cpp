#include "model/StoreError.h"

#include <utility>

StoreError::StoreError(QString code, QString message)
    : errorCode(std::move(code)), errorMessage(std::move(message))
{}

StoreError StoreError::badAnswer()
{
    return StoreError(QStringLiteral("bad_answer"),
                      QStringLiteral("The store sent an answer that cannot be read."));
}

bool StoreError::isError() const
{
    return !errorCode.isEmpty();
}

QString StoreError::code() const
{
    return errorCode;
}

QString StoreError::message() const
{
    return errorMessage;
}

QVariantMap StoreError::userInfo() const
{
    if (!isError()) {
        return {};
    }
    return {{QStringLiteral("error"), errorMessage}, {QStringLiteral("code"), errorCode}};
}
