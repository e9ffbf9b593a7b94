#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

class FileData;

// A named file of bytes held by the store. A handle: copies share one file, and every
// reference to one stored file resolves to the same instance.
class StoredFile
{
public:
    StoredFile(); // no file
    // An unsaved file; saveFile (or saving a record that refers to it) stores it.
    StoredFile(const QString& name, const QByteArray& bytes);

    bool isNull() const;
    explicit operator bool() const { return !isNull(); }
    bool operator==(const StoredFile& other) const { return data == other.data; }

    QString name() const;
    QString id() const; // empty until saved
    bool isSaved() const;

private:
    friend class HandleAccess;
    explicit StoredFile(QSharedPointer<FileData> fileData);

    QSharedPointer<FileData> data;
};
Q_DECLARE_METATYPE(StoredFile)
