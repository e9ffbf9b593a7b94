#pragma once

#include <QString>
#include <QWidget>

class ImageView;
class Label;

// One row of a table. Default: a main text; Subtitle: detail text under it; Value1: detail
// text at the right; Value2: small main text at the left, detail after it. Subclasses add
// their own widgets to contentView().
class TableViewCell : public QWidget
{
    Q_OBJECT

public:
    enum class Style
    {
        Default,
        Value1,
        Value2,
        Subtitle
    };
    enum class SelectionStyle
    {
        None,
        Gray
    };
    enum class Accessory
    {
        None,
        DisclosureIndicator,
        Checkmark
    };

    explicit TableViewCell(Style style = Style::Default, const QString& reuseIdentifier = {},
                           QWidget* parent = nullptr);

    Style style() const { return cellStyle; }
    QString reuseIdentifier() const { return identifier; }
    Label* textLabel() const { return mainLabel; }
    // Present in every style (hidden in Default), so screens may always set it.
    Label* detailTextLabel() const { return detailLabel; }
    ImageView* imageView() const;
    QWidget* contentView() const { return content; }

    void setSelectionStyle(SelectionStyle style) { selectionStyle = style; }
    void setAccessoryType(Accessory accessory);
    Accessory accessoryType() const { return accessory; }
    void setSelected(bool selected, bool animated = false);
    bool isSelected() const { return selected; }

    // Called before the table hands the cell out again; resets texts by default.
    virtual void prepareForReuse();

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    virtual void layoutSubviews();

private:
    Style cellStyle;
    QString identifier;
    QWidget* content;
    Label* mainLabel;
    Label* detailLabel;
    mutable ImageView* image = nullptr;
    SelectionStyle selectionStyle = SelectionStyle::Gray;
    Accessory accessory = Accessory::None;
    bool selected = false;
};
