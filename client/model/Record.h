#pragma once

#include "model/StoredFile.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <optional>

class RecordData;
class Relation;

// A stored record (or a new one). A handle with identity semantics: copies share one record,
// and the store keeps one in-memory instance per stored record, so operator== compares
// identity and a change made through one handle is seen through every other.
// A null handle (Record()) means "no record"; reading from it gives absent values.
class Record
{
public:
    Record();
    explicit Record(const QString& kind); // a new, unsaved record of that kind

    bool isNull() const;
    explicit operator bool() const { return !isNull(); }
    bool operator==(const Record& other) const { return data == other.data; }

    QString kind() const;
    QString objectId() const; // empty until first saved
    bool isNew() const;
    bool isDataAvailable() const; // false for a bare reference not loaded yet
    bool hasUnsavedChanges() const;
    QDateTime createdAt() const;
    QDateTime updatedAt() const;

    // Reading: an absent key and a null read alike.
    bool has(const QString& key) const;
    QVariant value(const QString& key) const; // invalid for absent or null
    QString text(const QString& key) const;   // "" when absent, null or not text
    qint64 integer(const QString& key) const; // 0 when absent, null or not a number
    double number(const QString& key) const;
    bool boolean(const QString& key) const;
    QDateTime date(const QString& key) const; // UTC; invalid when absent or null
    Record reference(const QString& key) const;
    StoredFile file(const QString& key) const;
    QString username() const; // User records: the user name

    // Writing, local until saveRecord. Values: QString, integers, double, bool, QDateTime,
    // Record, StoredFile, or a QVariant holding nullptr (same as setNull). A QVariant that holds
    // no value at all, a null handle, an unsupported type or a reserved key is refused:
    // set() returns false and nothing changes. An empty text is an ordinary value.
    bool set(const QString& key, const QVariant& value);
    bool set(const QString& key, const Record& reference);
    bool set(const QString& key, const StoredFile& file);
    void setNull(const QString& key);
    // Applied atomically by the server at the next save, so two clients adding at once lose
    // neither addition; the local value changes at once. With a floor the result never goes
    // below it.
    void increment(const QString& key, qint64 by, std::optional<qint64> floor = std::nullopt);
    // As increment, but the store refuses the save (error "conflict") when the stored result
    // would fall below minimum: spending points the record no longer holds fails whole.
    void incrementAtLeast(const QString& key, qint64 by, qint64 minimum);
    // Forgets the changes of a stored record that are not stored yet (keys set, increments,
    // relation additions), so that no later save sends them: after a failed save that must not
    // be tried again as it was. The values read stay as they are until the record is loaded
    // again (reloadRecord, or any query that returns it). A new record keeps its data.
    void discardChanges();
    Relation relation(const QString& key) const;

    // Records hash by identity, so they can be kept in QSet and QHash.
    friend size_t qHash(const Record& record, size_t seed)
    {
        return qHash(record.data.get(), seed);
    }

private:
    friend class HandleAccess;
    explicit Record(QSharedPointer<RecordData> recordData);

    QSharedPointer<RecordData> data;
};
Q_DECLARE_METATYPE(Record)
