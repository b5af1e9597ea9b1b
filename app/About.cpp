/*
 * Builds a small fixed-size dialog at hand-set pixel positions and wires up its two links and its
 * button. A click on a link goes from the label's mouse release, through its Clicked signal, to a
 * handler that passes a URL to the desktop. The link texts and the opened URLs come from the same
 * two constants, so they stay in step. The widgets belong to their Qt parents, which delete them.
 */
#include "app/About.h"

#include "workspace/panes/ImageList.h"

#include "VeskVersion.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

// Both constants are read with QString::fromLatin1(), so a character outside Latin-1 would come
// out garbled.
const char* const TAboutForm::WebAddress = "http://www.vesk.example/";
const char* const TAboutForm::MailAddress = "vesk-ftp@vesk.example";

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    QFont linkFont = font();
    // font() gives a copy, so the underline takes effect only through setFont(); the palette below
    // works the same way.
    linkFont.setUnderline(true);
    setFont(linkFont);
    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    setPalette(blue);
    setCursor(Qt::PointingHandCursor);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Qt sends the release to the widget that got the press, even when the pointer has since left
    // it. The rect() test therefore lets the user cancel a click by dragging off the link before
    // letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
}

namespace {

// The size is in pixels, not points, so the text keeps its proportion to the pixel rectangles it
// is placed in, whatever the font resolution.
QFont SerifFont(int pixels, bool italic) {
    // Where the classic serif face is missing, fontconfig gives its metric twin or a serif.
    QFont font(QStringLiteral("Times New Roman"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(pixels);
    font.setBold(true);
    font.setItalic(italic);
    return font;
}

QLabel* TextLabel(QWidget* owner, const QString& text, const QRect& place) {
    auto* label = new QLabel(text, owner);
    label->setGeometry(place);
    return label;
}

} // namespace

// CustomizeWindowHint switches off the default window decorations, so the title and the close
// button have to be asked for by name.
TAboutForm::TAboutForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("Acerca de"));
    // 20 pixels taller than the classic box, for the licence's line.
    setFixedSize(310, 185);

    // Taken from the Active group, so the caption colour is the same whichever state the window is
    // in when it is built.
    const QColor captionColour = palette().color(QPalette::Active, QPalette::Highlight);
    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setPixmap(RenderArtwork(QStringLiteral("vesk-ftp"), QSize(32, 32)));
    image->setGeometry(14, 10, 32, 32);

    QLabel* title = TextLabel(this, QStringLiteral("VESK FTP"), QRect(56, 2, 240, 44));
    title->setObjectName(QStringLiteral("Label1"));
    title->setFont(SerifFont(37, false));
    // This palette is used again for the version label below, which keeps both texts in one
    // colour.
    QPalette captionPalette = title->palette();
    captionPalette.setColor(QPalette::WindowText, captionColour);
    title->setPalette(captionPalette);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(10, 47, 290, 3);

    // The program is free software now: the licence takes the place of "FREEWARE".
    Version = TextLabel(this, QString::fromUtf8("Versión: ") + QString::fromLatin1(VeskVersion),
                        QRect(56, 52, 244, 18));
    Version->setObjectName(QStringLiteral("Label2"));
    Version->setFont(SerifFont(13, false));
    Version->setPalette(captionPalette);
    Licence = TextLabel(this, QString::fromUtf8("Software libre: GPL versión 3 o posterior"),
                        QRect(10, 74, 290, 18));
    Licence->setObjectName(QStringLiteral("Licence"));
    Licence->setAlignment(Qt::AlignCenter);

    Label3 = new TLinkLabel(QString::fromLatin1(WebAddress), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(10, 96, 290, 18);
    Label3->setAlignment(Qt::AlignCenter);
    // "Comentarios y errores a" and the e-mail link, centred together on one line.
    auto* mailLine = new QWidget(this);
    // The strip is as wide as the dialog (310), so centring inside it also centres the pair in the
    // window.
    mailLine->setGeometry(0, 118, 310, 18);
    auto* mailLayout = new QHBoxLayout(mailLine);
    mailLayout->setContentsMargins(0, 0, 0, 0);
    mailLayout->setSpacing(4);
    auto* comments = new QLabel(QStringLiteral("Comentarios y errores a"), mailLine);
    comments->setObjectName(QStringLiteral("Label4"));
    Label5 = new TLinkLabel(QString::fromLatin1(MailAddress), mailLine);
    Label5->setObjectName(QStringLiteral("Label5"));
    // This stretch and the equal one after the link share the spare width, so the two labels stay
    // centred together whatever their text widths.
    mailLayout->addStretch(1);
    mailLayout->addWidget(comments);
    mailLayout->addWidget(Label5);
    mailLayout->addStretch(1);

    Button1 = new QPushButton(QStringLiteral("Aceptar"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(117, 148, 75, 25);
    // As the default button it also answers Enter.
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    connect(Label3, &TLinkLabel::Clicked, this, &TAboutForm::Label3Click);
    connect(Label5, &TLinkLabel::Clicked, this, &TAboutForm::Label5Click);

    // rect().center() turns the wanted centre into a top-left corner. With an available area of
    // 1920x1080 at the origin, the centre is (959, 539); half of 310x185 is (154, 92), so the
    // dialog moves to (805, 447).
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void TAboutForm::Label3Click() {
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(WebAddress)));
}

void TAboutForm::Label5Click() {
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + QString::fromLatin1(MailAddress)));
}

// QDialog answers Esc with reject(). Plain Esc is caught first so that it returns the same result
// as the button; other keys, and Esc with a modifier, keep the base behaviour, including Enter for
// the default button.
void TAboutForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
