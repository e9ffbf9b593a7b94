#pragma once

#include "model/PendingWrites.h"
#include "model/Record.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

class RecordCache;

// The shared state behind Record handles: what the server last sent, overlaid with the
// changes made here that are not stored yet.
class RecordData
{
public:
    class Increment
    {
    public:
        qint64 by = 0;
        std::optional<qint64> floor;
        std::optional<qint64> min; // the store refuses the write below it
    };
    // The changes one save sends; kept aside while it is under way so that a failure can put
    // them back and changes made meanwhile are not mistaken for stored ones.
    class Changes
    {
    public:
        QSet<QString> keys;
        QHash<QString, Increment> increments;
        QHash<QString, QList<Record>> relationAdds;
    };

    explicit RecordData(QString kindName);

    bool isNew() const { return objectId.isEmpty(); }
    bool hasUnsavedChanges() const;
    void setValue(const QString& key, const QVariant& value);
    void addIncrement(const QString& key, qint64 by, std::optional<qint64> floor,
                      std::optional<qint64> min = std::nullopt);
    // Moves the unsaved changes into a save under way.
    Changes takeChanges();
    // A save failed: its changes become unsaved again, under those made meanwhile.
    void restoreChanges(const Changes& sent);
    // Takes the record as the server sent it, keeping the values of keys changed here and not
    // yet stored.
    void absorb(const QJsonObject& json, RecordCache& cache);

    static qint64 applyIncrement(qint64 value, const Increment& increment);

    QString kind;
    QString objectId;
    QDateTime createdAt;
    QDateTime updatedAt;
    bool dataAvailable = false;
    bool deleted = false;
    bool storedHere = false;               // created by a save of this app
    QVariantMap values;                    // a null is a QVariant holding nullptr
    QHash<QString, QString> relationKinds; // relation key -> member kind
    Changes unsaved;
    Changes inFlight;
    bool saving = false;
    QList<std::function<void()>> afterSave; // run when the save under way ends
    PendingWrites pendingWrites;            // saves, batches and deletes not yet answered
};
