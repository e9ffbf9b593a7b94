/*
 * Gives access to file data shared between copies of a handle; a null handle answers with empty
 * values instead of failing.
 */
#include "model/StoredFile.h"

#include "model/FileData.h"

StoredFile::StoredFile() = default;

StoredFile::StoredFile(const QString& name, const QByteArray& bytes)
    : data(QSharedPointer<FileData>::create())
{
    data->name = name;
    data->bytes = bytes;
    // The bytes came from the caller, so they count as available before any save.
    data->bytesAvailable = true;
}

StoredFile::StoredFile(QSharedPointer<FileData> fileData) : data(std::move(fileData)) {}

bool StoredFile::isNull() const
{
    return data.isNull();
}

QString StoredFile::name() const
{
    return data ? data->name : QString();
}

QString StoredFile::id() const
{
    return data ? data->id : QString();
}

bool StoredFile::isSaved() const
{
    return data && !data->id.isEmpty();
}
