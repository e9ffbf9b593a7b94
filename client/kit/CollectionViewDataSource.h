#pragma once

#include "kit/IndexPath.h"

class CollectionView;
class CollectionViewCell;

// What a grid shows. Sections default to one.
class CollectionViewDataSource
{
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSectionsInCollectionView(CollectionView* collectionView)
    {
        (void)collectionView;
        return 1;
    }
    virtual int numberOfItemsInSection(CollectionView* collectionView, int section) = 0;
    // The cell for an item, from collectionView->dequeueReusableCellWithReuseIdentifier.
    virtual CollectionViewCell* cellForItemAtIndexPath(CollectionView* collectionView,
                                                       const IndexPath& path) = 0;
};
