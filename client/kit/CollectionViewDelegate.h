/*
 * Lets an object hear item taps from a grid; the empty default body makes overriding optional.
 */
#pragma once

#include "kit/IndexPath.h"

class CollectionView;

// Item taps. Optional.
class CollectionViewDelegate
{
public:
    virtual ~CollectionViewDelegate() = default;
    virtual void didSelectItemAtIndexPath(CollectionView* collectionView, const IndexPath& path)
    {
        (void)collectionView;
        (void)path;
    }
};
