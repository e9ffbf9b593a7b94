/*
 * Turns a RecordQuery into SQL text with placeholders and the parameters in matching order.
 * select() and count() both wrap body(), which writes everything from FROM on, so a count uses the
 * same filters as the list. Parameters are matched by position, so any new placeholder needs its
 * value added at the same place in the sequence.
 */
#include "server/storage/sqlite/SqliteQueryBuilder.h"

#include "server/storage/StorageError.h"
#include "server/storage/sqlite/SqliteIndexValue.h"

namespace quillora::server::storage {

namespace {

void append(std::vector<SqliteParam>& to, std::vector<SqliteParam> from)
{
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// The comparable form of a position's value; none for a null (or a value the index does
// not hold, which sorts as a record without the key).
std::optional<SqliteParam> positionValue(const RecordQuery::Position& position)
{
    // Only the value is taken, without its tag, because the ordering in body() compares o.value
    // alone.
    if (const auto entry = SqliteIndexValue::of(position.value)) {
        return entry->value;
    }
    return std::nullopt;
}

} // namespace

SqliteQueryBuilder::Sql SqliteQueryBuilder::select(const RecordQuery& query)
{
    Sql sql = body(query, true);
    sql.text = "SELECT r.seq, r.kind, r.id, r.created_at, r.updated_at, r.data" + sql.text;
    // The limit is the last placeholder in the text, so its value goes behind those from body().
    if (query.limit) {
        sql.text += " LIMIT ?";
        sql.params.emplace_back(*query.limit);
    }
    return sql;
}

SqliteQueryBuilder::Sql SqliteQueryBuilder::count(const RecordQuery& query)
{
    // Without ordering, body() also leaves out the `after` position, so the count covers the
    // matches on every page.
    Sql sql = body(query, false);
    sql.text = "SELECT count(*)" + sql.text;
    return sql;
}

SqliteQueryBuilder::Sql SqliteQueryBuilder::body(const RecordQuery& query, bool ordered)
{
    std::string joins = " FROM records r";
    // Joins and conditions are built side by side but end up one after the other in the text, so
    // each part collects its own parameters until the end.
    std::vector<SqliteParam> joinParams;
    std::string where = " WHERE 1";
    std::vector<SqliteParam> whereParams;
    std::string firstValueAlias;

    if (query.relatedTo) {
        // If the owner doesn't exist, the subquery gives null, the comparison is never true and
        // the result is empty.
        joins += " JOIN relation_members m ON m.member_seq = r.seq";
        where += " AND m.owner_seq = (SELECT seq FROM records WHERE kind = ? AND id = ?)"
                 " AND m.key = ?";
        append(whereParams,
               {query.relatedTo->ownerKind, query.relatedTo->ownerId, query.relatedTo->key});
    }
    int alias = 0;
    for (const auto& [key, values] : RecordQuery::matches(query)) {
        // Each key joins record_values once more under its own alias (v0, v1 and so on), so a
        // record must match on every key, while the values of one key are alternatives.
        const std::string v = "v" + std::to_string(alias++);
        if (firstValueAlias.empty()) {
            firstValueAlias = v;
        }
        joins += " JOIN record_values " + v + " ON " + v + ".record_seq = r.seq";
        if (query.kind) {
            // With the kind the lookup is one range of record_values_by_value.
            joins += " AND " + v + ".kind = ?";
            joinParams.emplace_back(*query.kind);
        }
        // AND binds tighter than OR, so several values need the brackets; without them the second
        // value would match regardless of key and record.
        joins += " AND " + v + ".key = ? AND " + std::string(values.size() > 1 ? "(" : "");
        joinParams.emplace_back(key);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto entry = SqliteIndexValue::of(values[i]);
            if (!entry) {
                throw StorageError("a relation cannot be compared");
            }
            joins += std::string(i ? " OR " : "") + v + ".tag = ? AND " + v + ".value = ?";
            append(joinParams, {entry->tag, entry->value});
        }
        joins += values.size() > 1 ? ")" : "";
    }
    for (const auto& [key, value] : query.equalities) {
        // A null has no index entry to join on, so it is matched here by the absence of the key.
        if (value.isNull()) {
            where += " AND NOT EXISTS (SELECT 1 FROM record_values n"
                     " WHERE n.record_seq = r.seq AND n.key = ?)";
            whereParams.emplace_back(key);
        }
    }
    if (query.kind) {
        where += " AND r.kind = ?";
        whereParams.emplace_back(*query.kind);
    }
    if (query.objectId) {
        where += " AND r.id = ?";
        whereParams.emplace_back(*query.objectId);
    }

    std::string order;
    if (ordered) {
        const std::string& by = query.orderAscending.value_or("");
        if (by == "createdAt" || by == "updatedAt") {
            const std::string column = by == "createdAt" ? "r.created_at" : "r.updated_at";
            // seq breaks ties between equal times, so the order is total and paging neither
            // repeats nor skips a record. After position (100, 7), the row (100, 8) follows and so
            // does (101, 2), but (100, 7) does not.
            order = " ORDER BY " + column + ", r.seq";
            if (query.after) {
                where += " AND (" + column + ", r.seq) > (?, ?)";
                append(whereParams,
                       {positionValue(*query.after).value_or(SqliteParam{std::int64_t{0}}),
                        query.after->seq});
            }
        } else if (!by.empty()) {
            // A LEFT JOIN keeps the records that lack the key; an inner join would drop them from
            // the list.
            joins += " LEFT JOIN record_values o ON o.record_seq = r.seq AND o.key = ?";
            joinParams.emplace_back(by);
            order = " ORDER BY o.value, r.seq";
            if (query.after) {
                // Records without the key (a null o.value) come first.
                if (const auto value = positionValue(*query.after)) {
                    where += " AND (o.value > ? OR (o.value = ? AND r.seq > ?))";
                    append(whereParams, {*value, *value, query.after->seq});
                } else {
                    where += " AND (o.value IS NOT NULL OR r.seq > ?)";
                    // The position is still among the records without the key, so what follows is
                    // the rest of those by seq and then each record that has a value.
                    whereParams.emplace_back(query.after->seq);
                }
            }
        } else {
            // With an equality, the index already yields record_seq in order within one
            // value, so the natural order costs no sort.
            const std::string seq =
                firstValueAlias.empty() ? "r.seq" : firstValueAlias + ".record_seq";
            // The join makes both columns equal, so the choice affects the cost and not the order.
            order = " ORDER BY " + seq;
            if (query.after) {
                where += " AND " + seq + " > ?";
                whereParams.emplace_back(query.after->seq);
            }
        }
    }

    Sql sql{joins + where + order, std::move(joinParams)};
    // Join values come before condition values, as in the text. For one equality with a kind, that
    // is kind, key, tag and value for the join, then kind again for the WHERE.
    append(sql.params, std::move(whereParams));
    return sql;
}

} // namespace quillora::server::storage
