#pragma once

#include <QString>
#include <QWidget>

// Renders a widget to <QUILLORA_SCREENSHOT_DIR>/<name>.png when that variable is set;
// does nothing otherwise. Pass the Window to capture the whole phone, alerts included.
class Screenshot
{
public:
    // True when a file was written.
    static bool save(QWidget* widget, const QString& name);
    // The target folder, empty when screenshots are off.
    static QString directory();
};
