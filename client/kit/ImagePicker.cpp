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
#include <QImageReader>
#include <QListWidget>
#include <QPointer>
#include <QStandardPaths>

namespace {
QPointer<ImagePicker> shownPicker;
constexpr int barHeight = 44;
constexpr int thumbnail = 100;

QString defaultDirectory()
{
    const QString configured = qEnvironmentVariable("QUILLORA_PICTURES_DIR");
    if (!configured.isEmpty()) {
        return configured;
    }
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

// The square that editing makes: the largest centred square of the picture.
QImage squareCrop(const QImage& image)
{
    const int side = std::min(image.width(), image.height());
    return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}
} // namespace

ImagePicker::ImagePicker(QWidget* parent)
    : QWidget(parent), directory(defaultDirectory()), list(new QListWidget(this))
{
    Layer::of(this)->setBackgroundColor(Palette::white());
    auto* title = new Label(QStringLiteral("Photos"), this);
    title->setTextFont(Fonts::boldSystemFont(17));
    title->setTextAlignment(Qt::AlignCenter);
    title->setGeometry(0, 0, Window::screenWidth, barHeight);
    auto* cancelButton = new Button(QStringLiteral("Cancel"), this);
    cancelButton->setGeometry(Window::screenWidth - 80, 0, 72, barHeight);
    connect(cancelButton, &Button::clicked, this, &ImagePicker::cancel);

    list->setGeometry(0, barHeight, Window::screenWidth, Window::screenHeight - barHeight);
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(thumbnail, thumbnail));
    list->setGridSize(QSize(thumbnail + 20, thumbnail + 30));
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    list->setFrameShape(QFrame::NoFrame);
    connect(list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* entry) { pickFile(entry->data(Qt::UserRole).toString()); });
    reloadFiles();
}

void ImagePicker::setSourceDirectory(const QString& folder)
{
    directory = folder;
    reloadFiles();
}

void ImagePicker::reloadFiles()
{
    list->clear();
    fileList.clear();
    if (directory.isEmpty()) {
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
        reader.setScaledSize(QSize(thumbnail, thumbnail));
        auto* entry = new QListWidgetItem(QIcon(QPixmap::fromImage(reader.read())), name, list);
        entry->setData(Qt::UserRole, path);
    }
}

void ImagePicker::presentOver(ViewController* screen, bool animated)
{
    (void)animated;
    Window* window = screen != nullptr ? screen->hostWindow() : nullptr;
    if (window == nullptr) {
        window = Window::current();
    }
    if (window == nullptr) {
        setGeometry(Window::screenBounds());
        show();
    } else {
        window->addOverlay(this);
    }
    shownPicker = this;
}

void ImagePicker::dismiss(bool animated)
{
    (void)animated;
    hide();
    if (shownPicker == this) {
        shownPicker = nullptr;
    }
    deleteLater();
}

bool ImagePicker::pickFile(const QString& path)
{
    if (!fileList.contains(path)) {
        return false; // only what the picker offers can be picked
    }
    const QImage picture(path);
    if (picture.isNull()) {
        return false;
    }
    ImagePickerInfo info{picture, allowsEditingValue ? squareCrop(picture) : QImage()};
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
