/*
 * Lists a folder's pictures as thumbnails and reports the chosen one to a delegate. reloadFiles()
 * fills the list widget and fileList together. A click or activation goes through pickFile(),
 * which accepts just listed paths, while browse() takes a path from a dialog; both end in pick(),
 * which loads the full image and calls the delegate. Without a delegate the picker dismisses
 * itself. presentOver() records the picker in a file-wide pointer that visiblePicker() reads and
 * dismiss() clears, and the file chooser is shared between pickers too.
 */
#include "kit/ImagePicker.h"

#include "kit/Button.h"
#include "kit/Fonts.h"
#include "kit/ImagePickerDelegate.h"
#include "kit/Label.h"
#include "kit/Layer.h"
#include "kit/Palette.h"
#include "kit/ViewController.h"
#include "kit/Window.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QListWidget>
#include <QPointer>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
// A QPointer turns null by itself when the picker is destroyed without dismiss(), for example
// along with its parent widget, so visiblePicker() does not return a dangling pointer.
QPointer<ImagePicker> shownPicker;
ImagePicker::FileChooser fileChooser;
constexpr int barHeight = 44;
constexpr int thumbnail = 100;

QString defaultDirectory()
{
    const QString configured = qEnvironmentVariable("QUILLORA_PICTURES_DIR");
    // An unset variable and an empty one both read as empty and fall through to the standard
    // folder.
    if (!configured.isEmpty()) {
        return configured;
    }
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

// The square that editing makes: the largest centred square of the picture.
QImage squareCrop(const QImage& image)
{
    // A 400 x 300 picture gives side 300 and is copied from x = 50, y = 0, losing 50 pixels at the
    // left and at the right.
    const int side = std::min(image.width(), image.height());
    return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}
} // namespace

ImagePicker::ImagePicker(QWidget* parent)
    : QWidget(parent), directory(defaultDirectory()), list(new QListWidget(this)),
      emptyLabel(new Label(this))
{
    Layer::of(this)->setBackgroundColor(Palette::white());
    // The picker takes the focus itself when it has no entries, and Escape could not reach
    // keyPressEvent() then without a focus policy.
    setFocusPolicy(Qt::StrongFocus);
    auto* browseButton = new Button(QStringLiteral("Browse…"), this);
    browseButton->setAccessibleName(QStringLiteral("Browse for a picture"));
    connect(browseButton, &Button::clicked, this, &ImagePicker::browse);
    auto* title = new Label(QStringLiteral("Photos"), this);
    title->setTextFont(Fonts::boldSystemFont(17));
    title->setTextAlignment(Qt::AlignCenter);
    auto* cancelButton = new Button(QStringLiteral("Cancel"), this);
    connect(cancelButton, &Button::clicked, this, &ImagePicker::cancel);

    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(thumbnail, thumbnail));
    list->setGridSize(QSize(thumbnail + 20, thumbnail + 30));
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    list->setFrameShape(QFrame::NoFrame);
    connect(list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* entry) { pickFile(entry->data(Qt::UserRole).toString()); });
    // Return picks the picture the arrows have reached.
    connect(list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* entry) { pickFile(entry->data(Qt::UserRole).toString()); });
    emptyLabel->setNumberOfLines(0);
    emptyLabel->setTextAlignment(Qt::AlignCenter);
    emptyLabel->setTextColor(Palette::gray());

    // In layouts, so that the picker fills the window whatever its size.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 0, 8, 0);
    bar->addWidget(browseButton);
    bar->addWidget(title, 1);
    bar->addWidget(cancelButton);
    auto* barHolder = new QWidget(this);
    barHolder->setFixedHeight(barHeight);
    barHolder->setLayout(bar);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(barHolder);
    column->addWidget(emptyLabel);
    column->addWidget(list, 1);
    // Fills the list from the default folder at once; a later setSourceDirectory() replaces these
    // entries.
    reloadFiles();
}

void ImagePicker::setFileChooser(FileChooser chooser)
{
    fileChooser = std::move(chooser);
}

QString ImagePicker::emptyText() const
{
    return QStringLiteral("No pictures in %1. Use Browse… to choose one from another folder.")
        .arg(directory.isEmpty() ? QStringLiteral("your Pictures folder")
                                 : QDir::toNativeSeparators(directory));
}

void ImagePicker::browse()
{
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    }
    // With the formats png and jpg this becomes "Pictures (*.png *.jpg)", the form QFileDialog
    // expects.
    const QString filter = QStringLiteral("Pictures (%1)").arg(patterns.join(QLatin1Char(' ')));
    const QString chosen =
        fileChooser ? fileChooser(this, directory, filter)
                    : QFileDialog::getOpenFileName(window(), QStringLiteral("Choose a picture"),
                                                   directory, filter);
    if (chosen.isEmpty()) {
        return; // closed without a choice: the picker stays
    }
    // Calls pick() and not pickFile(), because the chosen file may lie outside the listed folder
    // and pickFile() would refuse it.
    if (!pick(chosen)) {
        // The picker stays open after a failure, and the label, otherwise used for an empty
        // folder, carries the message until the next reloadFiles().
        emptyLabel->setText(QStringLiteral("%1 is not a picture that can be read.")
                                .arg(QFileInfo(chosen).fileName()));
        emptyLabel->show();
    }
}

void ImagePicker::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ImagePicker::setSourceDirectory(const QString& folder)
{
    directory = folder;
    reloadFiles();
}

void ImagePicker::reloadFiles()
{
    // Both are cleared and refilled together: the list holds what is shown, fileList what
    // pickFile() accepts.
    list->clear();
    fileList.clear();
    // Said once the folder is known to hold none, so an empty picker never looks broken.
    const auto showEmptiness = [this] {
        emptyLabel->setText(emptyText());
        emptyLabel->setVisible(fileList.isEmpty());
    };
    // QDir takes an empty path as the current directory, so without this return the picker would
    // list the program's working folder.
    if (directory.isEmpty()) {
        showEmptiness();
        return;
    }
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    }
    const QDir folder(directory);
    for (const QString& name :
         folder.entryList(patterns, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase)) {
        const QString path = folder.filePath(name);
        fileList.append(path);
        QImageReader reader(path);
        // The list keeps just this small picture; pick() reads the file again at full size.
        reader.setScaledSize(QSize(thumbnail, thumbnail));
        // Passing the list as parent appends the entry and gives the list ownership, so clear()
        // deletes it. A file that fails to decode still gets an entry, with an empty icon, and
        // pick() returns false for it.
        auto* entry = new QListWidgetItem(QIcon(QPixmap::fromImage(reader.read())), name, list);
        entry->setData(Qt::UserRole, path);
    }
    showEmptiness();
}

void ImagePicker::presentOver(ViewController* screen, bool animated)
{
    (void)animated;
    // The screen's own window comes first, then the current one; with neither, the picker is shown
    // by itself at the overlay bounds.
    Window* window = screen != nullptr ? screen->hostWindow() : nullptr;
    if (window == nullptr) {
        window = Window::current();
    }
    if (window == nullptr) {
        setGeometry(Window::overlayBounds());
        show();
    } else {
        window->addOverlay(this);
    }
    shownPicker = this;
    // The keyboard comes with it: the arrows walk the pictures, Escape cancels.
    if (list->count() > 0) {
        list->setFocus(Qt::PopupFocusReason);
    } else {
        setFocus(Qt::PopupFocusReason);
    }
}

void ImagePicker::dismiss(bool animated)
{
    (void)animated;
    hide();
    // Another picker may have been presented since; its record must survive the dismissal of this
    // one.
    if (shownPicker == this) {
        shownPicker = nullptr;
    }
    // dismiss() can run inside a signal from one of the picker's own buttons or its list, so
    // deletion waits for the event loop.
    deleteLater();
}

bool ImagePicker::pickFile(const QString& path)
{
    if (!fileList.contains(path)) {
        return false; // only what the picker offers can be picked
    }
    return pick(path);
}

bool ImagePicker::pick(const QString& path)
{
    const QImage picture(path);
    if (picture.isNull()) {
        return false;
    }
    // editedImage stays null when editing is off, which tells the delegate that no crop was made.
    ImagePickerInfo info{picture, allowsEditingValue ? squareCrop(picture) : QImage()};
    // With no delegate there is nobody to dismiss the picker, so it closes itself. The result is
    // still true, since it says that the picture was readable, not that anyone used it.
    if (pickerDelegate == nullptr) {
        dismiss(true);
        return true;
    }
    pickerDelegate->imagePickerControllerDidFinishPickingMediaWithInfo(this, info);
    return true;
}

void ImagePicker::cancel()
{
    if (pickerDelegate == nullptr) {
        dismiss(true);
        return;
    }
    pickerDelegate->imagePickerControllerDidCancel(this);
}

ImagePicker* ImagePicker::visiblePicker()
{
    return shownPicker.data();
}
