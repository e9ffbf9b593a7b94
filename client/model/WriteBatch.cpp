/*
 * Collects writes and count checks in call order, without merging duplicates; nothing is sent from
 * here.
 */
#include "model/WriteBatch.h"

void WriteBatch::requireCount(const Query& query, int count)
{
    conditions.append(Check{query, count});
}

void WriteBatch::save(const Record& record)
{
    entries.append(Write{Action::Save, record});
}

void WriteBatch::remove(const Record& record)
{
    entries.append(Write{Action::Remove, record});
}
