/*
 * Draws named SVG resources into pixmaps and keeps lists of pictures that callers address by the
 * index each addition returns. Icons and artwork both pass through Add, which fits them to the
 * list's size. Reading goes through Pixmap, whose null result for an index out of range makes Icon
 * return an empty icon.
 */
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
    // A new QImage holds undefined pixels. Cleared first, an unknown name gives a fully
    // transparent picture of the asked size.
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

// A null picture is stored too, so every call advances the index by one and lists filled side by
// side stay in step. Scaling keeps the proportions: 32x16 put into a 16x16 list becomes 16x8.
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

// A command that cannot run looks so under any style and on any background: its picture in a
// light grey, faded, with no colour left that would call for a click.
static QPixmap DisabledPicture(const QPixmap& picture) {
    // Unlike the premultiplied format, this one lets colour and alpha be set independently.
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Squeezes the greys into 112 to 239: black gives 112, white 112 + 127. Full opacity
            // of 255 falls to 114.
            const int grey = 112 + qGray(line[x]) / 2;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 9 / 20);
        }
    }
    return QPixmap::fromImage(image);
}

QIcon TImageList::Icon(int index) const {
    const QPixmap picture = Pixmap(index);
    if (picture.isNull())
        return {};
    QIcon icon(picture);
    // With its own disabled picture the icon does not depend on the one the style would generate.
    icon.addPixmap(DisabledPicture(picture), QIcon::Disabled);
    return icon;
}
