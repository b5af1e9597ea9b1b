#include "workspace/panes/ImageList.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

static void InitArtworkResource() {
    // The artwork lives in a static library; its resource must be registered explicitly.
    static const bool done = [] {
        Q_INIT_RESOURCE(vesk);
        return true;
    }();
    (void)done;
}

QPixmap RenderArtwork(const QString& name, QSize size) {
    InitArtworkResource();
    QSvgRenderer renderer(QStringLiteral(":/vesk/icons/%1.svg").arg(name));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    return QPixmap::fromImage(image);
}

QIcon ProgramIcon() {
    QIcon icon;
    for (int side : {16, 20, 32, 48, 64})
        icon.addPixmap(RenderArtwork(QStringLiteral("vesk-ftp"), QSize(side, side)));
    return icon;
}

int TImageList::Add(const QPixmap& picture) {
    if (picture.size() == Size || picture.isNull())
        Images.push_back(picture);
    else
        Images.push_back(picture.scaled(Size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return Count() - 1;
}

int TImageList::AddIcon(const QIcon& icon) {
    return Add(icon.pixmap(Size));
}

int TImageList::AddArtwork(const QString& name) {
    return Add(RenderArtwork(name, Size));
}

void TImageList::AddArtwork(std::initializer_list<const char*> names) {
    for (const char* name : names)
        AddArtwork(QString::fromLatin1(name));
}

QPixmap TImageList::Pixmap(int index) const {
    if (index < 0 || index >= Count())
        return {};
    return Images[static_cast<size_t>(index)];
}

QIcon TImageList::Icon(int index) const {
    QPixmap picture = Pixmap(index);
    return picture.isNull() ? QIcon() : QIcon(picture);
}
