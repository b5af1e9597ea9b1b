// Builds the controls of the connect dialog and binds them to their handlers.
#include "settings/Conectar.h"

#include "settings/ProfileOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Masked passwords show '*' for every character, whatever the style would choose.
class TStarMaskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // The value returned for this hint is the character code QLineEdit paints in place of each
        // typed character, so '*' goes out as the integer 42.
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Names the widget and hands back the same pointer with its concrete type, so a control can be
// created, named and stored in one expression.
template <typename T> T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The label and the edit start without a parent. Adding the row gives them to the page the form is
// laid out on, which then deletes them. The buddy link ties the caption to its edit for keyboard
// shortcuts and accessibility.
QLineEdit* AddField(QFormLayout* form, const char* labelName, const QString& label,
                    const char* fieldName) {
    auto* field = Named(new QLineEdit, fieldName);
    auto* caption = Named(new QLabel(label), labelName);
    caption->setBuddy(field);
    form->addRow(caption, field);
    return field;
}

} // namespace

// The two halves are built without a parent and pass to the dialog when the outer layout takes
// them in, so the plain pointers kept in the class stay valid as long as those widgets live. This
// has to run before ConnectHandlers, which dereferences the controls made here.
void TConnectForm::CreateControls() {
    setWindowTitle(QStringLiteral("Conectar"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto* halves = new QHBoxLayout;
    halves->addWidget(CreateProfileColumn());
    halves->addWidget(CreatePages(), 1);

    Ok = Named(new QPushButton(QStringLiteral("Conectar")), "Ok");
    // Enter pressed in one of the edits triggers this button, because QDialog sends the key to its
    // default button.
    Ok->setDefault(true);
    Button1 = Named(new QPushButton(QStringLiteral("Cancelar")), "Button1");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Ok);
    buttons->addWidget(Button1);

    auto* whole = new QVBoxLayout(this);
    whole->addLayout(halves);
    whole->addLayout(buttons);
    // The dialog follows the size its layout asks for, and the user cannot resize it.
    whole->setSizeConstraint(QLayout::SetFixedSize);
}

// The column comes back without a parent, so the caller has to place it in a layout. The stretch
// of 1 gives spare height to the list rather than to the edit or the buttons.
QWidget* TConnectForm::CreateProfileColumn() {
    auto* column = Named(new QWidget, "Panel1");
    ProEdit = Named(new QLineEdit, "ProEdit");
    ProList = Named(new QListWidget, "ProList");
    ProList->setSelectionMode(QAbstractItemView::SingleSelection);
    Nuevo = Named(new QPushButton(QStringLiteral("Nuevo")), "Nuevo");
    Borrar = Named(new QPushButton(QStringLiteral("Borrar")), "Borrar");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Nuevo);
    buttons->addWidget(Borrar);
    auto* layout = new QVBoxLayout(column);
    // The dialog's outer layout already has margins; a second set here would push the column out
    // of line with the rest.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ProEdit);
    layout->addWidget(ProList, 1);
    layout->addLayout(buttons);
    return column;
}

QTabWidget* TConnectForm::CreatePages() {
    PageControl1 = Named(new QTabWidget, "PageControl1");

    TabSheet1 = Named(new QWidget, "TabSheet1");
    auto* general = new QFormLayout(TabSheet1);
    Host = AddField(general, "Label1", QStringLiteral("Host / dirección"), "Host");
    UserID = AddField(general, "Label2", QStringLiteral("Nombre de usuario"), "UserID");
    Password = AddField(general, "Label3", QStringLiteral("Contraseña"), "Password");
    // QWidget::setStyle takes no ownership, so the dialog is made the parent and deletes the
    // style. Setting it on this one edit leaves the look of the other controls alone.
    auto* starMask = new TStarMaskStyle;
    starMask->setParent(this);
    Password->setStyle(starMask);
    Password->setEchoMode(QLineEdit::Password);
    Anonimo = Named(new QCheckBox(QStringLiteral("Anonimo")), "Anonimo");
    general->addRow(Anonimo);

    TabSheet2 = Named(new QWidget, "TabSheet2");
    auto* start = new QFormLayout(TabSheet2);
    DirLocal = AddField(start, "Label4", QStringLiteral("Directorio inicial local"), "DirLocal");
    DirRemote = AddField(start, "Label5", QStringLiteral("Directorio inicial remoto"), "DirRemote");

    TabSheet3 = Named(new QWidget, "TabSheet3");
    auto* advanced = new QFormLayout(TabSheet3);
    Port = AddField(advanced, "Label6", QStringLiteral("Puerto remoto"), "Port");
    Port->setText(QStringLiteral("21"));
    Cifrado = Named(new QComboBox, "Cifrado");
    // The order is part of the stored format: "TLS implícito" is kept as 2, so an entry inserted
    // before it would change what existing profiles mean. New choices belong at the end.
    Cifrado->addItems({QStringLiteral("Sin cifrar"), QStringLiteral("TLS explícito"),
                       QStringLiteral("TLS implícito")});
    auto* cifradoCaption = Named(new QLabel(QStringLiteral("Cifrado")), "LabelCifrado");
    cifradoCaption->setBuddy(Cifrado);
    advanced->addRow(cifradoCaption, Cifrado);
    Proxy = Named(new QCheckBox(QStringLiteral("Usar servidor proxy")), "Proxy");
    advanced->addRow(Proxy);
    ProxyHost = AddField(advanced, "Label7", QStringLiteral("Dirección IP"), "ProxyHost");
    // The "Proxy" box starts unchecked and sends no toggled signal for that, so the matching
    // disabled state of both proxy fields is set by hand.
    ProxyHost->setEnabled(false);
    ProxyPort = AddField(advanced, "Label8", QStringLiteral("Puerto proxy"), "ProxyPort");
    ProxyPort->setEnabled(false);
    Pasivo = Named(new QCheckBox(QStringLiteral("Modo pasivo")), "Pasivo");
    advanced->addRow(Pasivo);
    Charset = Named(new QComboBox, "Charset");
    // The combo keeps the order of CharsetNames because CharsetName() and LoadSessionOptions() go
    // between index and name by position alone. Sorting the combo or adding an entry only here
    // would pair names with the wrong index.
    for (const char* name : ProfileOptions::CharsetNames)
        Charset->addItem(QString::fromLatin1(name));
    auto* charsetCaption = Named(new QLabel(QStringLiteral("Juego de caracteres")), "LabelCharset");
    charsetCaption->setBuddy(Charset);
    advanced->addRow(charsetCaption, Charset);
    Fechas = Named(new QCheckBox(QStringLiteral("Conservar fechas")), "Fechas");
    Fechas->setChecked(true);
    advanced->addRow(Fechas);
    Mantener = Named(new QSpinBox, "Mantener");
    // The range goes first: a new QSpinBox stops at 99, and setValue clamps to whatever range is
    // in force at that moment.
    Mantener->setRange(0, ProfileOptions::KeepAliveMax);
    Mantener->setValue(ProfileOptions::KeepAliveDefault);
    Mantener->setSuffix(QStringLiteral(" s"));
    // Qt shows this text in place of the minimum, so it stands for 0 only while the range starts
    // at 0. With a minimum of 1, an interval of one second would read "Nunca".
    Mantener->setSpecialValueText(QStringLiteral("Nunca"));
    auto* mantenerCaption =
        Named(new QLabel(QStringLiteral("Mantener la sesión cada")), "LabelMantener");
    mantenerCaption->setBuddy(Mantener);
    advanced->addRow(mantenerCaption, Mantener);
    Conexiones = Named(new QSpinBox, "Conexiones");
    // With a minimum of 1, a value of 0 handed to setValue, also when a profile is loaded, ends up
    // as 1.
    Conexiones->setRange(1, ProfileOptions::ConnectionsMax);
    Conexiones->setValue(ProfileOptions::ConnectionsDefault);
    auto* conexionesCaption = Named(new QLabel(QStringLiteral("Conexiones")), "LabelConexiones");
    conexionesCaption->setBuddy(Conexiones);
    advanced->addRow(conexionesCaption, Conexiones);

    PageControl1->addTab(TabSheet1, QStringLiteral("General"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Inicio"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Avanzado"));
    PageControl1->setCurrentWidget(TabSheet1);
    return PageControl1;
}

// Check boxes and edits also run their handlers when code changes them: the profile steps
// rely on that (toggled and textChanged, not clicked and textEdited).
void TConnectForm::ConnectHandlers() {
    // Mouse events of a list view arrive at its viewport, not at the list itself, so the filter
    // that watches for repeated clicks goes there.
    ProList->viewport()->installEventFilter(this);
    // SelectingFromCode lets code move the selection without the change being taken for the user
    // picking a profile.
    connect(ProList, &QListWidget::itemSelectionChanged, this, [this] {
        if (!SelectingFromCode)
            Guarded([this] { ProListClick(); });
    });
    connect(ProEdit, &QLineEdit::textChanged, this,
            [this] { Guarded([this] { ProEditChange(); }); });
    // Sent on Enter and when the edit loses focus, so a name is checked once typing ends and not
    // at each key. The result of CommitProfileName is not used here.
    connect(ProEdit, &QLineEdit::editingFinished, this,
            [this] { Guarded([this] { CommitProfileName(); }); });
    connect(Nuevo, &QPushButton::clicked, this, [this] { Guarded([this] { NuevoClick(); }); });
    connect(Borrar, &QPushButton::clicked, this, [this] { Guarded([this] { BorrarClick(); }); });
    connect(Anonimo, &QCheckBox::toggled, this, [this] { Guarded([this] { AnonimoClick(); }); });
    connect(Password, &QLineEdit::textChanged, this,
            [this] { Guarded([this] { PasswordChange(); }); });
    // Typed by the user, not set by code.
    connect(Password, &QLineEdit::textEdited, this, [this] { PasswordEdited(); });
    connect(Proxy, &QCheckBox::toggled, this, [this] { Guarded([this] { ProxyClick(); }); });
    // The user's choice only: a stored profile loads with the port it was saved with.
    connect(Cifrado, &QComboBox::activated, this, [this] { Guarded([this] { CifradoClick(); }); });
    // activated comes only from the user, and also when the same entry is picked again. Choosing
    // "auto" while an unknown stored name is shown as "auto" therefore counts as a choice, and
    // CharsetName() stops returning the stored name.
    connect(Charset, &QComboBox::activated, this, [this] { CharsetUnread = false; });
    connect(Ok, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

// The controls outlive this class's part of the object while the dialog is destroyed, and
// still signal (focus leaving the name, for one): nothing may reach the handlers by then.
void TConnectForm::DisconnectHandlers() {
    ProList->viewport()->removeEventFilter(this);
    // Each control that ConnectHandlers binds has to be in this list too. The lambdas were
    // connected with the dialog as their context object, so disconnecting from this removes them
    // as well.
    for (QObject* control :
         std::initializer_list<QObject*>{ProList, ProEdit, Nuevo, Borrar, Anonimo, Password, Proxy,
                                         Cifrado, Charset, Ok, Button1})
        disconnect(control, nullptr, this, nullptr);
}

// A click on the entry that is already selected changes no selection, yet it still counts
// as picking that profile.
bool TConnectForm::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the press before the list does, so ListClicksAtPress holds the count from
    // before any selection change. If the count is 3 at the press and still 3 when the left button
    // is released, ProListClick runs here; if it has become 4, the click was already handled and
    // the release adds nothing.
    if (ProList && watched == ProList->viewport()) {
        if (event->type() == QEvent::MouseButtonPress)
            ListClicksAtPress = ListClicks;
        else if (event->type() == QEvent::MouseButtonRelease &&
                 static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                 ListClicks == ListClicksAtPress)
            Guarded([this] { ProListClick(); });
    }
    // The event is only observed: handing it to the base class lets the list go on with its own
    // selection handling.
    return QDialog::eventFilter(watched, event);
}
