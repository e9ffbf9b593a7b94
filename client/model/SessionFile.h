#pragma once

#include <QString>

// The session token kept across launches, in a file of the data folder that only the
// user can read or write.
class SessionFile
{
public:
    explicit SessionFile(const QString& dataFolder);

    QString read() const; // empty when there is none
    bool write(const QString& token) const;
    void remove() const;
    QString path() const { return filePath; }

private:
    QString folder;
    QString filePath;
};
