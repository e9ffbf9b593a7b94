/*
 * Reads and writes the RecordData behind a handle. Reads by key go through value(), which makes a
 * null handle, an absent key and a stored null look the same, and the typed readers give a default
 * for a type they do not take. Writes check the key, change the local values at once and note the
 * change as unsaved; nothing here talks to the server.
 */
#include "model/Record.h"

#include "model/RecordData.h"
#include "model/Relation.h"
#include "model/ValueCodec.h"

#include <QtGlobal>

Record::Record() = default;

Record::Record(const QString& kind) : data(QSharedPointer<RecordData>::create(kind))
{
    // A record made here has all its data: there is nothing to load.
    data->dataAvailable = true;
}

// Shares the given data instead of copying it, so this handle equals every other one made from the
// same pointer.
Record::Record(QSharedPointer<RecordData> recordData) : data(std::move(recordData)) {}

bool Record::isNull() const
{
    return data.isNull();
}

QString Record::kind() const
{
    return data ? data->kind : QString();
}

QString Record::objectId() const
{
    return data ? data->objectId : QString();
}

bool Record::isNew() const
{
    return data && data->isNew();
}

bool Record::isDataAvailable() const
{
    return data && data->dataAvailable;
}

bool Record::hasUnsavedChanges() const
{
    return data && data->hasUnsavedChanges();
}

QDateTime Record::createdAt() const
{
    return data ? data->createdAt : QDateTime();
}

QDateTime Record::updatedAt() const
{
    return data ? data->updatedAt : QDateTime();
}

bool Record::has(const QString& key) const
{
    return value(key).isValid();
}

QVariant Record::value(const QString& key) const
{
    if (!data) {
        return {};
    }
    // An unknown key gives an invalid QVariant, and a stored null is turned into one too, so has()
    // is false for both.
    const QVariant stored = data->values.value(key);
    return ValueCodec::isNull(stored) ? QVariant() : stored;
}

QString Record::text(const QString& key) const
{
    const QVariant stored = value(key);
    return stored.metaType().id() == QMetaType::QString ? stored.toString() : QString();
}

qint64 Record::integer(const QString& key) const
{
    const QVariant stored = value(key);
    // Only these two types count as numbers; a QVariant holding an int would read as 0, so whole
    // numbers must be stored as qint64.
    const int type = stored.metaType().id();
    return type == QMetaType::LongLong || type == QMetaType::Double ? stored.toLongLong() : 0;
}

double Record::number(const QString& key) const
{
    const QVariant stored = value(key);
    const int type = stored.metaType().id();
    return type == QMetaType::LongLong || type == QMetaType::Double ? stored.toDouble() : 0.0;
}

bool Record::boolean(const QString& key) const
{
    const QVariant stored = value(key);
    return stored.metaType().id() == QMetaType::Bool && stored.toBool();
}

QDateTime Record::date(const QString& key) const
{
    const QVariant stored = value(key);
    return stored.metaType().id() == QMetaType::QDateTime ? stored.toDateTime() : QDateTime();
}

Record Record::reference(const QString& key) const
{
    return value(key).value<Record>();
}

StoredFile Record::file(const QString& key) const
{
    return value(key).value<StoredFile>();
}

QString Record::username() const
{
    return text(QStringLiteral("username"));
}

bool Record::set(const QString& key, const QVariant& value)
{
    if (!data) {
        qWarning("Record::set: no record to write \"%s\" to", qUtf8Printable(key));
        return false;
    }
    // The normalized form is stored, not the caller's, because the typed readers compare exact
    // types.
    const std::optional<QVariant> stored = ValueCodec::normalize(value);
    if (!stored || !ValueCodec::isWritableKey(key)) {
        // Writing "nothing" is refused so that a writer with nothing to write leaves the key
        // unset; a null is written with setNull.
        qWarning("Record::set: refused a value for \"%s\" of %s", qUtf8Printable(key),
                 qUtf8Printable(data->kind));
        return false;
    }
    data->setValue(key, *stored);
    return true;
}

bool Record::set(const QString& key, const Record& reference)
{
    // A null handle becomes an invalid QVariant, which counts as no value and is refused, so it
    // never clears the key.
    return set(key, reference.isNull() ? QVariant() : QVariant::fromValue(reference));
}

bool Record::set(const QString& key, const StoredFile& file)
{
    return set(key, file.isNull() ? QVariant() : QVariant::fromValue(file));
}

void Record::setNull(const QString& key)
{
    set(key, QVariant::fromValue(nullptr));
}

void Record::increment(const QString& key, qint64 by, std::optional<qint64> floor)
{
    if (!data || !ValueCodec::isWritableKey(key)) {
        qWarning("Record::increment: refused for \"%s\"", qUtf8Printable(key));
        return;
    }
    data->addIncrement(key, by, floor);
}

void Record::incrementAtLeast(const QString& key, qint64 by, qint64 minimum)
{
    if (!data || !ValueCodec::isWritableKey(key)) {
        qWarning("Record::incrementAtLeast: refused for \"%s\"", qUtf8Printable(key));
        return;
    }
    // The minimum does not hold back the local value: 5 with by -8 and minimum 0 reads -3 here at
    // once.
    data->addIncrement(key, by, std::nullopt, minimum);
}

void Record::discardChanges()
{
    // A new record is left alone because its relation additions live only in unsaved and would be
    // lost. Changes already taken by a save under way sit in inFlight and are not dropped.
    if (data && !data->isNew()) {
        data->unsaved = {};
    }
}

Relation Record::relation(const QString& key) const
{
    return Relation(*this, key);
}
