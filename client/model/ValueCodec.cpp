/*
 * Turns values into tagged JSON and back, and decides which values and key names may be stored at
 * all. A caller's value first goes through normalize, which narrows the many Qt types to a few;
 * encode relies on that narrowing. Strings, booleans, integers and null travel as plain JSON,
 * while doubles, dates, references and files become objects whose "type" member tells decode how
 * to rebuild them. Records and files are rebuilt through the RecordCache passed to decode. No
 * state is kept between calls.
 */
#include "model/ValueCodec.h"

#include "model/Record.h"
#include "model/RecordCache.h"
#include "model/StoredFile.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <limits>

namespace {

const QString typeKey = QStringLiteral("type");

QJsonObject tagged(const QString& type)
{
    return QJsonObject{{typeKey, type}};
}

} // namespace

std::optional<QVariant> ValueCodec::normalize(const QVariant& value)
{
    const int type = value.metaType().id();
    switch (type) {
    // A QVariant holding nothing is refused, whereas an explicit nullptr is a value of its own and
    // passes as null.
    case QMetaType::UnknownType:
        return std::nullopt;
    case QMetaType::Nullptr:
        return QVariant::fromValue(nullptr);
    case QMetaType::QString:
    case QMetaType::Bool:
        return value;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::UShort:
        // Every integer type that fits is widened to qint64, so later code meets a single integer
        // type.
        return QVariant::fromValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // The largest value accepted is 9223372036854775807; one more would turn negative in the
        // signed conversion.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return QVariant::fromValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant::fromValue(value.toDouble());
    case QMetaType::QDateTime:
        if (!value.toDateTime().isValid()) {
            return std::nullopt;
        }
        return QVariant::fromValue(value.toDateTime().toUTC());
    default:
        break;
    }
    // Ids of custom types are given out at run time, so they cannot be case labels and are
    // compared after the switch.
    if (type == qMetaTypeId<Record>()) {
        return value.value<Record>().isNull() ? std::nullopt : std::optional(value);
    }
    if (type == qMetaTypeId<StoredFile>()) {
        return value.value<StoredFile>().isNull() ? std::nullopt : std::optional(value);
    }
    return std::nullopt;
}

bool ValueCodec::isNull(const QVariant& value)
{
    // Stricter than QVariant::isNull: an empty QVariant is not null here, only a stored nullptr
    // is.
    return value.metaType().id() == QMetaType::Nullptr;
}

bool ValueCodec::isValidName(const QString& name)
{
    // Names have 1 to 64 characters, and only ASCII letters, digits and underscores pass, so "é"
    // is refused although it is a letter.
    if (name.isEmpty() || name.size() > 64) {
        return false;
    }
    for (const QChar c : name) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool ValueCodec::isWritableKey(const QString& key)
{
    // A leading underscore makes a valid name but not a writable key: "_a" passes isValidName and
    // is refused here.
    return isValidName(key) && !key.startsWith(QLatin1Char('_')) &&
           key != QStringLiteral("objectId") && key != QStringLiteral("createdAt") &&
           key != QStringLiteral("updatedAt");
}

// Expects values as normalize returns them: a Short or a Float has no case here and ends in the
// refusal at the bottom. The reason is written to `problem` only on failure, and the pointer must
// not be null then.
std::optional<QJsonValue> ValueCodec::encode(const QVariant& value, QString* problem)
{
    const int type = value.metaType().id();
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QJsonValue(QJsonValue::Null);
    case QMetaType::QString:
        return QJsonValue(value.toString());
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QJsonValue(value.toLongLong());
    case QMetaType::Double: {
        // Without the tag, 3.0 would travel as 3 and decode would return it as an integer.
        QJsonObject json = tagged(QStringLiteral("float"));
        json.insert(QStringLiteral("value"), value.toDouble());
        return json;
    }
    case QMetaType::QDateTime: {
        QJsonObject json = tagged(QStringLiteral("date"));
        // Milliseconds since 1970 in UTC, so one second past the epoch is 1000; anything finer
        // than a millisecond is lost.
        json.insert(QStringLiteral("ms"), value.toDateTime().toMSecsSinceEpoch());
        return json;
    }
    default:
        break;
    }
    if (type == qMetaTypeId<Record>()) {
        const Record record = value.value<Record>();
        // A reference carries only kind and id, none of the record's fields, so the record must be
        // stored beforehand.
        if (record.isNew()) {
            *problem = QStringLiteral("A %1 record refers to a new record that could not be "
                                      "stored first.")
                           .arg(record.kind());
            return std::nullopt;
        }
        QJsonObject json = tagged(QStringLiteral("ref"));
        json.insert(QStringLiteral("kind"), record.kind());
        json.insert(QStringLiteral("id"), record.objectId());
        return json;
    }
    if (type == qMetaTypeId<StoredFile>()) {
        const StoredFile file = value.value<StoredFile>();
        if (!file.isSaved()) {
            *problem = QStringLiteral("The file \"%1\" is not stored yet.").arg(file.name());
            return std::nullopt;
        }
        QJsonObject json = tagged(QStringLiteral("file"));
        json.insert(QStringLiteral("name"), file.name());
        json.insert(QStringLiteral("id"), file.id());
        return json;
    }
    *problem = QStringLiteral("A value of type %1 cannot be stored.")
                   .arg(QString::fromLatin1(value.metaType().name()));
    return std::nullopt;
}

QVariant ValueCodec::decode(const QJsonValue& json, RecordCache& cache)
{
    switch (json.type()) {
    case QJsonValue::Null:
        return QVariant::fromValue(nullptr);
    case QJsonValue::Bool:
        return json.toBool();
    case QJsonValue::String:
        return json.toString();
    case QJsonValue::Double: {
        // Whole numbers come as integers, everything else as a floating number.
        const QVariant number = json.toVariant();
        // A plain 5 arrives as LongLong and stays an integer; 5.5 arrives as a double.
        if (number.metaType().id() == QMetaType::LongLong) {
            return QVariant::fromValue(number.toLongLong());
        }
        return QVariant::fromValue(number.toDouble());
    }
    case QJsonValue::Object:
        break;
    default:
        // Arrays and undefined values give an empty QVariant, which differs from the nullptr
        // returned for JSON null.
        return {};
    }
    const QJsonObject object = json.toObject();
    const QString type = object.value(typeKey).toString();
    if (type == QStringLiteral("float")) {
        return QVariant::fromValue(object.value(QStringLiteral("value")).toDouble());
    }
    if (type == QStringLiteral("date")) {
        const qint64 ms = object.value(QStringLiteral("ms")).toInteger();
        return QVariant::fromValue(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    }
    if (type == QStringLiteral("ref")) {
        return QVariant::fromValue(cache.resolve(object.value(QStringLiteral("kind")).toString(),
                                                 object.value(QStringLiteral("id")).toString()));
    }
    if (type == QStringLiteral("file")) {
        return QVariant::fromValue(
            cache.resolveFile(object.value(QStringLiteral("name")).toString(),
                              object.value(QStringLiteral("id")).toString()));
    }
    // An unknown or absent tag also gives an empty QVariant, so a caller can tell it from null
    // with isNull.
    return {};
}
