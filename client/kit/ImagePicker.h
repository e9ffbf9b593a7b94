#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class Label;
class QListWidget;
class ImagePickerDelegate;
class ViewController;

// A full-window panel listing the picture files of a folder (the user's Pictures folder
// unless QUILLORA_PICTURES_DIR or setSourceDirectory says otherwise), with "Browse…" for a
// picture anywhere else through the desktop's own file dialog. Presented over a screen; the
// delegate hears the pick or the cancel and then dismisses the picker. Escape cancels.
class ImagePicker : public QWidget
{
    Q_OBJECT

public:
    // Asks the person for one image file, starting in folder; empty when nothing was chosen.
    using FileChooser =
        std::function<QString(QWidget* parent, const QString& folder, const QString& filter)>;

    explicit ImagePicker(QWidget* parent = nullptr);

    // The desktop's file dialog unless replaced (tests answer it here); an empty function
    // puts the dialog back.
    static void setFileChooser(FileChooser chooser);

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

    // The user's actions (tests call these): pick a listed file, browse for another, or
    // cancel.
    bool pickFile(const QString& path);
    void browse();
    void cancel();
    // The line shown when the folder holds no picture.
    QString emptyText() const;
    // The picker on screen, if any.
    static ImagePicker* visiblePicker();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void reloadFiles();
    // Hands the picture at path to the delegate; false when it is not a readable image.
    bool pick(const QString& path);

    ImagePickerDelegate* pickerDelegate = nullptr;
    bool allowsEditingValue = false;
    QString directory;
    QStringList fileList;
    QListWidget* list;
    Label* emptyLabel;
};
