#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <optional>

class RecordCache;

// Values between their in-memory form (QString, qint64, double, bool, QDateTime in UTC,
// Record, StoredFile, nullptr for null) and their JSON form on the wire.
class ValueCodec
{
public:
    // The in-memory form of a value a caller wants to store, or nothing when it cannot be
    // stored: no value at all, a null handle, an invalid date or an unsupported type.
    static std::optional<QVariant> normalize(const QVariant& value);
    static bool isNull(const QVariant& value);
    // Kind and key names as the server accepts them; the built-in keys cannot be written.
    static bool isValidName(const QString& name);
    static bool isWritableKey(const QString& key);

    // Fails (with a reason) for a reference to a record or file that is not stored yet.
    static std::optional<QJsonValue> encode(const QVariant& value, QString* problem);
    static QVariant decode(const QJsonValue& json, RecordCache& cache);
};
