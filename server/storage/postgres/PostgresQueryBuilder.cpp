/*
 * Turns a query into SQL text plus bound parameters, without touching the database. One shared
 * routine fills three fragments, joins, conditions and order, while it binds values into the same
 * parameter list; the select and the count then assemble them around their own column list.
 * Placeholders are numbered in the order of binding, which need not be their order in the final
 * text. A position to resume after becomes a condition that mirrors the sort order, so the two
 * must change together.
 */
#include "server/storage/postgres/PostgresQueryBuilder.h"

#include "server/storage/StorageError.h"
#include "server/storage/postgres/PostgresIndexValue.h"

namespace quillora::server::storage {

std::string PostgresQueryBuilder::Sql::bind(PostgresParam param)
{
    params.push_back(std::move(param));
    // The size after the push is the 1-based number PostgreSQL expects: the first parameter is $1.
    return "$" + std::to_string(params.size());
}

PostgresQueryBuilder::Sql PostgresQueryBuilder::select(const RecordQuery& query)
{
    Sql sql;
    std::string joins, conditions, order;
    where(query, true, sql, joins, conditions, order);
    // "WHERE true" lets every condition begin with AND, even when there is none.
    sql.text = "SELECT r.seq, r.kind, r.id, r.created_at, r.updated_at, r.data FROM records r" +
               joins + " WHERE true" + conditions + order;
    if (query.limit) {
        sql.text += " LIMIT " + sql.bind(*query.limit);
    }
    return sql;
}

PostgresQueryBuilder::Sql PostgresQueryBuilder::count(const RecordQuery& query)
{
    Sql sql;
    std::string joins, conditions, order;
    where(query, false, sql, joins, conditions, order);
    sql.text = "SELECT count(*) FROM records r" + joins + " WHERE true" + conditions;
    return sql;
}

void PostgresQueryBuilder::where(const RecordQuery& query, bool ordered, Sql& sql,
                                 std::string& joins, std::string& conditions, std::string& order)
{
    std::string firstValueAlias;
    if (query.relatedTo) {
        joins += " JOIN relation_members m ON m.member_seq = r.seq";
        // The bind calls within one expression may run in any order; each returns the number of
        // its own parameter, so the pairs still hold.
        conditions += " AND m.owner_seq = (SELECT seq FROM records WHERE kind = " +
                      sql.bind(query.relatedTo->ownerKind) +
                      " AND id = " + sql.bind(query.relatedTo->ownerId) +
                      ") AND m.key = " + sql.bind(query.relatedTo->key);
    }
    int alias = 0;
    // Each key gets its own join (v0, v1, ...), so a record must match every key, while the values
    // listed for one key are alternatives.
    for (const auto& [key, values] : RecordQuery::matches(query)) {
        const std::string v = "v" + std::to_string(alias++);
        if (firstValueAlias.empty()) {
            firstValueAlias = v;
        }
        joins += " JOIN record_values " + v + " ON " + v + ".record_seq = r.seq";
        if (query.kind) {
            // With the kind the lookup is one range of record_values_by_value.
            joins += " AND " + v + ".kind = " + sql.bind(*query.kind);
        }
        // AND binds tighter than OR: without the parentheses, a second alternative would escape
        // the record_seq and key conditions and join unrelated rows.
        joins += " AND " + v + ".key = " + sql.bind(key) + " AND " +
                 std::string(values.size() > 1 ? "(" : "");
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto entry = PostgresIndexValue::of(values[i]);
            // Without an entry there is no tag or value to compare, so the query fails instead of
            // matching too much.
            if (!entry) {
                throw StorageError("a relation cannot be compared");
            }
            joins += std::string(i ? " OR " : "") + v + ".tag = " + sql.bind(entry->tag);
            // An entry fills either number or text. The text "a" compares as tag 1 with bytes
            // \x61, the integer 10 as tag 2 with number 10.
            if (entry->number.isNull()) {
                joins += " AND " + v + ".number IS NULL AND " + v +
                         ".bytes = " + sql.bind(entry->text) + "::bytea";
            } else {
                joins += " AND " + v + ".number = " + sql.bind(entry->number) + "::numeric";
            }
        }
        joins += values.size() > 1 ? ")" : "";
    }
    for (const auto& [key, value] : query.equalities) {
        // A null is stored as no row at all, so it is matched by absence and cannot be a join.
        if (value.isNull()) {
            conditions += " AND NOT EXISTS (SELECT 1 FROM record_values n"
                          " WHERE n.record_seq = r.seq AND n.key = " +
                          sql.bind(key) + ")";
        }
    }
    if (query.kind) {
        conditions += " AND r.kind = " + sql.bind(*query.kind);
    }
    if (query.objectId) {
        conditions += " AND r.id = " + sql.bind(*query.objectId);
    }
    // A count leaves here, so `after` does not lower it.
    if (!ordered) {
        return;
    }

    const std::string& by = query.orderAscending.value_or("");
    // Empty both without `after` and when the last row's value was null, which is why the branches
    // below test `after` itself.
    const auto position = query.after ? PostgresIndexValue::of(query.after->value) : std::nullopt;
    if (by == "createdAt" || by == "updatedAt") {
        const std::string column = by == "createdAt" ? "r.created_at" : "r.updated_at";
        order = " ORDER BY " + column + ", r.seq";
        if (query.after) {
            const PostgresParam at =
                position && !position->number.isNull() ? position->number : PostgresParam("0");
            // The row comparison follows the sort, with seq breaking ties: after (500, 7) come
            // (500, 8) and then (501, 1).
            conditions += " AND (" + column + ", r.seq) > (" + sql.bind(at) + "::bigint, " +
                          sql.bind(query.after->seq) + "::bigint)";
        }
    } else if (!by.empty()) {
        // Records without the key first, then numbers, then texts, as the SQLite store
        // orders them.
        joins += " LEFT JOIN record_values o ON o.record_seq = r.seq AND o.key = " + sql.bind(by);
        // False sorts before true, which puts rows with bytes last; among the others, NULLS FIRST
        // puts those without the key ahead of the numbers, against PostgreSQL's default.
        order = " ORDER BY o.bytes IS NOT NULL, o.number NULLS FIRST, o.bytes NULLS FIRST, r.seq";
        if (!query.after) {
            return;
        }
        const std::string seq = sql.bind(query.after->seq) + "::bigint";
        // The last row lacked the key: what remains is every row that has it, and those lacking it
        // with a higher seq.
        if (!position) {
            conditions += " AND (o.record_seq IS NOT NULL OR r.seq > " + seq + ")";
        } else if (!position->number.isNull()) {
            const std::string n = sql.bind(position->number) + "::numeric";
            // Rows without the key came earlier; their comparisons yield NULL, which drops them.
            // Texts all come later.
            conditions += " AND (o.bytes IS NOT NULL OR o.number > " + n + " OR (o.number = " + n +
                          " AND r.seq > " + seq + "))";
        } else {
            const std::string b = sql.bind(position->text) + "::bytea";
            // Numbers and missing keys have NULL bytes, so they drop out here as already passed.
            conditions +=
                " AND (o.bytes > " + b + " OR (o.bytes = " + b + " AND r.seq > " + seq + "))";
        }
    } else {
        // With an equality, the index already yields record_seq in order within one
        // value, so the natural order costs no sort.
        const std::string seq = firstValueAlias.empty() ? "r.seq" : firstValueAlias + ".record_seq";
        order = " ORDER BY " + seq;
        if (query.after) {
            conditions += " AND " + seq + " > " + sql.bind(query.after->seq) + "::bigint";
        }
    }
}

} // namespace quillora::server::storage
