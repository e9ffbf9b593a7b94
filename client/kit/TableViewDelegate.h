#pragma once

#include "kit/IndexPath.h"

class TableView;

// Row taps and row heights. Every operation is optional.
class TableViewDelegate
{
public:
    virtual ~TableViewDelegate() = default;
    virtual void didSelectRowAtIndexPath(TableView* tableView, const IndexPath& path)
    {
        (void)tableView;
        (void)path;
    }
    // Negative: the table's rowHeight.
    virtual int heightForRowAtIndexPath(TableView* tableView, const IndexPath& path)
    {
        (void)tableView;
        (void)path;
        return -1;
    }
};
