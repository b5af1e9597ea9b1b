#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <initializer_list>
#include <vector>

// A list of equally sized pictures addressed by index, as the panes, toolbars and menus use
// them. Every picture is scaled to the list's size when it is added.
class TImageList {
public:
    TImageList(int width, int height) : Size(width, height) {}

    QSize ImageSize() const { return Size; }
    int Count() const { return static_cast<int>(Images.size()); }

    // Returns the index the picture received.
    int Add(const QPixmap& picture);
    int AddIcon(const QIcon& icon);
    // Renders one of the program's SVG pictures (":/vesk/icons/<name>.svg") at the list's size.
    int AddArtwork(const QString& name);
    void AddArtwork(std::initializer_list<const char*> names);
    void Clear() { Images.clear(); }

    // An empty picture for an index outside the list.
    QPixmap Pixmap(int index) const;
    QIcon Icon(int index) const;

private:
    QSize Size;
    std::vector<QPixmap> Images;
};

// The program's own artwork rendered at any size (the program icon, the about box).
QPixmap RenderArtwork(const QString& name, QSize size);
QIcon ProgramIcon();
