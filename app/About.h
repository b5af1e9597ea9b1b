#pragma once

#include <QDialog>
#include <QLabel>

class QPushButton;

// A label that looks and acts like a link: blue, underlined, hand cursor, clickable.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    TLinkLabel(const QString& text, QWidget* parent);

signals:
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The about box, shown modally by the main window's help command.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    static const char* const WebAddress;
    static const char* const MailAddress;

    void Label3Click();
    void Label5Click();

    QLabel* Version = nullptr;    // "Versión: " and the program's version
    QLabel* Licence = nullptr;    // the free-software licence
    TLinkLabel* Label3 = nullptr; // web address
    TLinkLabel* Label5 = nullptr; // e-mail address
    QPushButton* Button1 = nullptr;

protected:
    // Esc gives the button's result too.
    void keyPressEvent(QKeyEvent* event) override;
};
