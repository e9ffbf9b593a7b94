#pragma once

#include "kit/IndexPath.h"

#include <QString>

class TableView;
class TableViewCell;

// What a table shows. Sections default to one; an empty header title shows no header.
class TableViewDataSource
{
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView* tableView)
    {
        (void)tableView;
        return 1;
    }
    virtual int numberOfRowsInSection(TableView* tableView, int section) = 0;
    // The cell for a row, normally from tableView->dequeueReusableCellWithIdentifier.
    virtual TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& path) = 0;
    virtual QString titleForHeaderInSection(TableView* tableView, int section)
    {
        (void)tableView;
        (void)section;
        return {};
    }
};
