#pragma once

#include <QImage>

class ImagePicker;

// What a picker hands back: the picture as stored and, when editing is allowed, the
// edited (square-cropped) picture.
struct ImagePickerInfo
{
    QImage originalImage;
    QImage editedImage;
};

class ImagePickerDelegate
{
public:
    virtual ~ImagePickerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePicker* picker,
                                                                    const ImagePickerInfo& info)
    {
        (void)picker;
        (void)info;
    }
    virtual void imagePickerControllerDidCancel(ImagePicker* picker) { (void)picker; }
};
