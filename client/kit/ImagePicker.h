#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QListWidget;
class ImagePickerDelegate;
class ViewController;

// A full-window panel listing the picture files of a folder (the user's Pictures folder
// unless QUILLORA_PICTURES_DIR or setSourceDirectory says otherwise). Presented over a
// screen; the delegate hears the pick or the cancel and then dismisses the picker.
class ImagePicker : public QWidget
{
    Q_OBJECT

public:
    explicit ImagePicker(QWidget* parent = nullptr);

    void setDelegate(ImagePickerDelegate* delegate) { pickerDelegate = delegate; }
    void setAllowsEditing(bool allows) { allowsEditingValue = allows; }
    bool allowsEditing() const { return allowsEditingValue; }
    void setSourceDirectory(const QString& directory);
    QString sourceDirectory() const { return directory; }
    // The picture files offered, sorted by name (full paths).
    QStringList files() const { return fileList; }

    // Covers the screen's window; the picker belongs to that window until dismissed.
    void presentOver(ViewController* screen, bool animated = true);
    // Hides and deletes the picker (later, so it is safe inside delegate calls).
    void dismiss(bool animated = true);

    // The user's actions (tests call these): pick a listed file, or cancel.
    bool pickFile(const QString& path);
    void cancel();
    // The picker on screen, if any.
    static ImagePicker* visiblePicker();

private:
    void reloadFiles();

    ImagePickerDelegate* pickerDelegate = nullptr;
    bool allowsEditingValue = false;
    QString directory;
    QStringList fileList;
    QListWidget* list;
};
